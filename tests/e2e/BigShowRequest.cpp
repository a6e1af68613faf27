#include "BigShowRequest.h"

#include <chrono>
#include <thread>

#include "ProcessStats.h"

#include "base/coding/Json.h"
#include "wire/Message.h"

namespace tolvane::e2e {

std::string stateUpdateBody(const state::GScreenState& state) {
    return base::coding::writeJson(wire::payloadValue(wire::Message::stateUpdate({{"Mac", state}})))
        .value();
}

std::optional<remote::testing::HttpTestReply> postStateUpdate(std::uint16_t httpPort,
                                                              const std::string& body) {
    return remote::testing::exchangeRaw(
        remote::testing::Loopback::ipv4, httpPort,
        remote::testing::makeRequest("POST", "/Gquorlin/state-update",
                                     "Content-Type: application/json\r\n", body));
}

std::optional<ShowMemory> settledShowMemory(pid_t player, long idleKiB) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto settled = residentKiB(player);
    const auto peak = peakResidentKiB(player);
    if (!settled || !peak) {
        return std::nullopt;
    }
    return ShowMemory{double(idleKiB) / 1024, double(*settled) / 1024, double(*peak) / 1024};
}

}  // namespace tolvane::e2e
