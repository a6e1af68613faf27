#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "remote/HttpTestClient.h"
#include "state/GScreenState.h"

namespace tolvane::e2e {

// A controller's state-update giving the output "Mac" `state`, as a body in plain JSON (as
// written: the wire's own encoder would compress a payload this big).
std::string stateUpdateBody(const state::GScreenState& state);

// POSTs a state-update body to the player's HTTP command route on loopback; the answer, none
// when none came.
std::optional<remote::testing::HttpTestReply> postStateUpdate(std::uint16_t httpPort,
                                                              const std::string& body);

}  // namespace tolvane::e2e
