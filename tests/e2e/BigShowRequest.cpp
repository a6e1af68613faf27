#include "BigShowRequest.h"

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

}  // namespace tolvane::e2e
