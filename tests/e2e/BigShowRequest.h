#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "remote/HttpTestClient.h"
#include "state/GNodeInfo.h"
#include "state/GScreenState.h"

namespace tolvane::e2e {

// A controller's state-update giving the output "Mac" `state`, as a body in plain JSON (as
// written: the wire's own encoder would compress a payload this big).
std::string stateUpdateBody(const state::GScreenState& state);

// Whether the announced `output` is at slide `number` (a show of that many slides opens at its
// last one).
bool showsSlide(const state::GNodeInfo& info, const std::string& output, std::int64_t number);

// POSTs a state-update body to the player's HTTP command route on loopback; the answer, none
// when none came.
std::optional<remote::testing::HttpTestReply> postStateUpdate(std::uint16_t httpPort,
                                                              const std::string& body);

// A player's resident memory in MiB: before a show, once the show is up and has settled, and
// at the peak.
struct ShowMemory {
    double idleMiB = 0;
    double withShowMiB = 0;
    double peakMiB = 0;
};
// Waits for the show just put up to settle (its stored copy is written a moment later, and
// freed decode memory goes back), then reads the player's memory; none when it is gone.
std::optional<ShowMemory> settledShowMemory(pid_t player, long idleKiB);

}  // namespace tolvane::e2e
