/*
 * Serves the player's HTTP remote control on an IPv4 and an IPv6 listener that share one port.
 * start registers the routes once, binds IPv4 first, binds IPv6 to the port IPv4 got, and serves
 * only once both are bound. The routes are a status page at "/", GQuorlin commands passed to the
 * node given by setNode (held weakly under nodeMutex_), and reset endpoints that post their work
 * to the main queue. A pre-routing check refuses cross-site POSTs before any route runs. The
 * destructor stops both listeners, then resets alive_, which posted reset jobs check before
 * acting.
 */
#include "remote/PlayerServer.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "remote/GQuorlin.h"
#include "remote/GQuorlinHttpCommand.h"
#include "remote/OriginCheck.h"
#include "remote/StatusPage.h"

namespace tolvane::remote {

namespace {

// The status is always copied. Content is set only when the answer has a body or a type, so an
// answer with neither leaves the response content untouched.
void writeAnswer(const HttpAnswer& answer, httplib::Response& response) {
    response.status = answer.status;
    if (!answer.body.empty() || !answer.contentType.empty()) {
        response.set_content(answer.body, answer.contentType.c_str());
    }
}

// Formats into a fixed 160-byte buffer, which snprintf truncates if the text is longer. The port
// is widened to int to match the format's %d.
std::string portMessage(const char* format, std::uint16_t port) {
    char text[160];
    std::snprintf(text, sizeof text, format, static_cast<int>(port));
    return text;
}

// Registers `handler` for every method on `pattern`, so that a wrong method reaches the
// handler (which answers 400) instead of the library's 404.
template <class Handler>
void routeAllMethods(httplib::Server& server, const std::string& pattern, Handler handler) {
    server.Get(pattern, handler);  // HEAD included
    server.Post(pattern, handler);
    server.Put(pattern, handler);
    server.Patch(pattern, handler);
    server.Delete(pattern, handler);
    server.Options(pattern, handler);
}

}  // namespace

// Options may name a main queue and an identity; otherwise the shared queue and the current
// identity are used. Both listeners get the same limits.
PlayerServer::PlayerServer(Options options, PlayerResetting& resetting, const StatusBoard& status)
    : options_(options),
      mainQueue_(options.mainQueue ? *options.mainQueue : base::MainQueue::shared()),
      identity_(options.identity ? *options.identity : state::ApplicationIdentity::current()),
      resetting_(resetting),
      status_(status),
      server4_(HttpListener::Family::ipv4, options.limits),
      server6_(HttpListener::Family::ipv6, options.limits) {}

PlayerServer::~PlayerServer() {
    stop();
    alive_.reset();
}

// Returns nothing on success, or when already running, and otherwise the text to show the user.
std::optional<std::string> PlayerServer::start() {
    if (running_) {
        return std::nullopt;
    }
    // routesSet_ keeps a start after stop from registering the handlers on the listeners a second
    // time.
    if (!routesSet_) {
        setupRoutes(server4_);
        setupRoutes(server6_);
        routesSet_ = true;
    }
    // For example, port 44188 already in use gives "Failed opening port 44188 (TCP, IPv4)...".
    if (!server4_.bind(options_.port)) {
        return portMessage(
            "Failed opening port %d (TCP, IPv4). Another application may be using this port.",
            options_.port);
    }
    // With port 0 the IPv6 listener takes the port the system gave the IPv4 one.
    const std::uint16_t port = server4_.port();
    if (!server6_.bind(port)) {
        // The IPv4 listener is closed again, so a failed start leaves no port open and running_
        // false.
        server4_.stopListening();
        return portMessage(
            "Failed opening ipv6 port %d (TCP, IPv6). Another application may be using this "
            "port.",
            port);
    }
    // Serving begins only after both binds succeeded.
    server4_.startServing();
    server6_.startServing();
    running_ = true;
    return std::nullopt;
}

// Also run by the destructor. Clearing running_ lets a later start bind again.
void PlayerServer::stop() {
    server4_.stopListening();
    server6_.stopListening();
    running_ = false;
}

// Held weakly, so the server does not keep the node alive. The mutex guards node_ against the
// handler threads reading it.
void PlayerServer::setNode(std::weak_ptr<GQuorlin> node) {
    std::lock_guard lock(nodeMutex_);
    node_ = std::move(node);
}

void PlayerServer::setupRoutes(HttpListener& server) {
    // Runs before route matching. Returning Handled ends the request with the 403 set here;
    // Unhandled lets the matching route run.
    server.set_pre_routing_handler([](const httplib::Request& request,
                                      httplib::Response& response) {
        // A browser shows the page of another site the player's address: it may fetch the
        // status page, but not make the player act.
        if (request.method == "POST" && request.has_header("Origin")) {
            // Read even when the header is absent, but passed on only when has_header says it
            // exists; otherwise nullopt is passed.
            const std::string host = request.get_header_value("Host");
            if (isCrossSiteOrigin(request.get_header_value("Origin"),
                                  request.has_header("Host") ? std::optional<std::string_view>(host)
                                                             : std::nullopt)) {
                response.status = 403;
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // Every method reaches statusPageAnswer, which answers 400 to anything but GET and HEAD.
    routeAllMethods(server, "/",
                    [this](const httplib::Request& request, httplib::Response& response) {
                        writeAnswer(statusPageAnswer(request.method), response);
                    });
    routeAllMethods(server, "/Gquorlin/(.*)",
                    [this](const httplib::Request& request, httplib::Response& response) {
                        GQuorlinHttpCommand command;
                        command.method = request.method;
                        // The first capture group is the path after "/Gquorlin/". For example,
                        // "/Gquorlin/abc" gives the command "abc".
                        if (request.matches.size() > 1) {
                            command.command = request.matches[1].str();
                        }
                        if (request.has_header("Content-Type")) {
                            command.contentType = request.get_header_value("Content-Type");
                        }
                        command.body = request.body;
                        if (!request.remote_addr.empty()) {
                            command.clientAddress = request.remote_addr;
                        }
                        std::shared_ptr<GQuorlin> node;
                        {
                            std::lock_guard lock(nodeMutex_);
                            node = node_.lock();
                        }
                        writeAnswer(handleHTTPCommand(command, node.get()), response);
                        if (node && node.use_count() == 1) {
                            // The main thread dropped the node meanwhile: it is torn down there,
                            // not here.
                            mainQueue_.post([last = std::move(node)] {});
                        }
                    });
    // One handler serves both reset paths, so they behave alike.
    const auto reset = [this](const httplib::Request& request, httplib::Response& response) {
        writeAnswer(resetAnswer(request.method), response);
    };
    routeAllMethods(server, "/api/reset", reset);
    routeAllMethods(server, "/api/emptycache", reset);
}

HttpAnswer PlayerServer::statusPageAnswer(const std::string& method) const {
    if (method != "GET" && method != "HEAD") {
        return HttpAnswer::empty(400);
    }
    // Dereferences whatever status_.current() returns and renders it with the identity as
    // text/html.
    return {200, statusPage(*status_.current(), identity_), "text/html"};
}

// Only POST is accepted. The answer reports success at once, before the posted reset has run on
// the main queue.
HttpAnswer PlayerServer::resetAnswer(const std::string& method) {
    if (method != "POST") {
        return HttpAnswer::empty(400);
    }
    // The server may be released (remote control switched off) before the main queue turns.
    PlayerResetting& resetting = resetting_;
    // The job captures the resetting object by reference and alive_ weakly, so it does nothing
    // once the server is gone. It then resets before cleaning the caches, in that order.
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
