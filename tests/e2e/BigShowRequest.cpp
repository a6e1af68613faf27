/*
 * Helpers for the big-show tests. They encode a state-update for output "Mac" as plain JSON, POST
 * it to the player's HTTP route over IPv4 loopback and parse the reply. They also compare an
 * announced slide number and read the player's resident memory once a show has settled. Callers
 * build the body first, post it, wait for the show's last slide, then call settledShowMemory with
 * the idle figure they read before posting.
 */
#include "BigShowRequest.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ProcessStats.h"

#include "base/coding/Json.h"
#include "wire/Message.h"

namespace tolvane::e2e {

std::string stateUpdateBody(const state::GScreenState& state) {
    // value() unwraps the encoder's result.
    return base::coding::writeJson(wire::payloadValue(wire::Message::stateUpdate({{"Mac", state}})))
        .value();
}

bool showsSlide(const state::GNodeInfo& info, const std::string& output, std::int64_t number) {
    const auto screen = info.screens.find(output);
    return screen != info.screens.end() && screen->second.slideNumber == number;
}

std::optional<remote::testing::HttpTestReply> postStateUpdate(std::uint16_t httpPort,
                                                              const std::string& body) {
    const int fd = remote::testing::connectLoopback(remote::testing::Loopback::ipv4, httpPort);
    // No connection gives no reply, which the callers report as "no answer".
    if (fd < 0) {
        return std::nullopt;
    }
    const std::string request = remote::testing::makeRequest(
        "POST", "/Gquorlin/state-update", "Content-Type: application/json\r\n", body);
    std::size_t sent = 0;
    while (sent < request.size()) {
        // A send may take only part of the request, so it loops from the offset sent so far.
        // MSG_NOSIGNAL turns a player that closed early into an error rather than a SIGPIPE to the
        // test process.
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            // On a failed send it still reads, so whatever the player answered is returned.
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    // The player answers once it has read the whole body, which for the largest shows takes
    // seconds on a loaded machine.
    const std::string received = remote::testing::readUntilClosed(fd, 120);
    ::close(fd);
    return remote::testing::parseReply(received);
}

std::optional<ShowMemory> settledShowMemory(pid_t player, long idleKiB) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto settled = residentKiB(player);
    const auto peak = peakResidentKiB(player);
    if (!settled || !peak) {
        return std::nullopt;
    }
    // Each KiB figure is divided by 1024, e.g. 204800 KiB gives 200.0 MiB.
    return ShowMemory{double(idleKiB) / 1024, double(*settled) / 1024, double(*peak) / 1024};
}

}  // namespace tolvane::e2e
