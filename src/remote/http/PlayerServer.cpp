#include "remote/http/PlayerServer.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "remote/GQuorlin.h"
#include "remote/http/GQuorlinHttpCommand.h"
#include "remote/http/OriginCheck.h"
#include "remote/http/StatusPage.h"

namespace tolvane::remote {

namespace {

// Control messages arrive under this path, the message's name after it.
constexpr std::string_view kCommandPrefix = "/Gquorlin/";

std::string portMessage(const char* format, std::uint16_t port) {
    char text[160];
    std::snprintf(text, sizeof text, format, static_cast<int>(port));
    return text;
}

}  // namespace

PlayerServer::PlayerServer(Options options, PlayerResetting& resetting, const StatusBoard& status)
    : options_(options),
      mainQueue_(options.mainQueue ? *options.mainQueue : base::MainQueue::shared()),
      identity_(options.identity ? *options.identity : state::ApplicationIdentity::current()),
      resetting_(resetting),
      status_(status),
      bodies_(std::make_shared<BodyMemory>(options.limits.bodyMemoryBytes,
                                           options.limits.bodyMemoryPerAddressBytes)),
      server4_(
          HttpListener::Family::ipv4, options.limits,
          [this](HttpRequest request, HttpResponder respond) {
              answer(std::move(request), respond);
          },
          bodies_),
      server6_(
          HttpListener::Family::ipv6, options.limits,
          [this](HttpRequest request, HttpResponder respond) {
              answer(std::move(request), respond);
          },
          bodies_) {}

PlayerServer::~PlayerServer() {
    stop();
    alive_.reset();
}

std::optional<std::string> PlayerServer::start() {
    if (running_) {
        return std::nullopt;
    }
    if (!server4_.bind(options_.port) || !server4_.startServing()) {
        server4_.stopListening();
        return portMessage(
            "Failed opening port %d (TCP, IPv4). Another application may be using this port.",
            options_.port);
    }
    // With port 0 the IPv6 listener takes the port the system gave the IPv4 one.
    const std::uint16_t port = server4_.port();
    if (!server6_.bind(port) || !server6_.startServing()) {
        server4_.stopListening();
        server6_.stopListening();
        return portMessage(
            "Failed opening ipv6 port %d (TCP, IPv6). Another application may be using this "
            "port.",
            port);
    }
    running_ = true;
    return std::nullopt;
}

void PlayerServer::stop() {
    server4_.stopListening();
    server6_.stopListening();
    running_ = false;
}

void PlayerServer::setNode(std::weak_ptr<GQuorlin> node) {
    std::lock_guard lock(nodeMutex_);
    node_ = std::move(node);
}

void PlayerServer::answer(HttpRequest request, const HttpResponder& respond) {
    if (request.method == "POST") {
        if (const auto refused = refusal(request); refused.status != 0) {
            return respond(refused);
        }
    }
    if (request.path == "/") {
        return respond(statusPageAnswer(request.method));
    }
    if (request.path.starts_with(kCommandPrefix)) {
        return answerCommand(std::move(request), respond);
    }
    if (request.path == "/api/reset" || request.path == "/api/emptycache") {
        return respond(resetAnswer(request.method));
    }
    respond(HttpAnswer::empty(404));
}

HttpAnswer PlayerServer::refusal(const HttpRequest& request) const {
    const auto host = request.header("Host");
    // A browser shows the page of another site the player's address: it may fetch the
    // status page, but not make the player act. A page loaded from a name that was then
    // pointed at the player sends that name as both Host and Origin.
    if (!host || !namesThisPlayer(*host, options_.ownNames)) {
        return HttpAnswer::empty(403);
    }
    if (const auto origin = request.header("Origin"); origin && isCrossSiteOrigin(*origin, *host)) {
        return HttpAnswer::empty(403);
    }
    return HttpAnswer::empty(0);
}

void PlayerServer::answerCommand(HttpRequest request, const HttpResponder& respond) {
    GQuorlinHttpCommand command;
    command.method = request.method;
    command.command = request.path.substr(kCommandPrefix.size());
    command.contentType = request.header("Content-Type");
    command.body = std::move(request.body);
    if (!request.clientAddress.empty()) {
        command.clientAddress = request.clientAddress;
    }
    std::shared_ptr<GQuorlin> node;
    {
        std::lock_guard lock(nodeMutex_);
        node = node_.lock();
    }
    handleHTTPCommand(std::move(command), node.get(), respond);
    if (node && node.use_count() == 1) {
        // The main thread dropped the node meanwhile: it is torn down there, not here.
        mainQueue_.post([last = std::move(node)] {});
    }
}

HttpAnswer PlayerServer::statusPageAnswer(const std::string& method) const {
    if (method != "GET" && method != "HEAD") {
        return HttpAnswer::empty(400);
    }
    return {200, statusPage(*status_.current(), identity_), "text/html"};
}

HttpAnswer PlayerServer::resetAnswer(const std::string& method) {
    if (method != "POST") {
        return HttpAnswer::empty(400);
    }
    // The server may be released (remote control switched off) before the main queue turns.
    PlayerResetting& resetting = resetting_;
    mainQueue_.post([&resetting, alive = std::weak_ptr<int>(alive_)] {
        if (alive.expired()) {
            return;
        }
        resetting.reset();
        resetting.cleanCaches();
    });
    return HttpAnswer::json(200, "{\"success\":true}");
}

}  // namespace tolvane::remote
