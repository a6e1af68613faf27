#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/GScreenInfo.h"
#include "state/GScreenState.h"

namespace tolvane::remote {

// What the control node needs of the playback server that owns the outputs. Every call comes
// on the main thread.
class GQuorlinServerDelegate {
  public:
    virtual ~GQuorlinServerDelegate() = default;

    // A batch of received messages begins: the server empties its merge table, so that the
    // screen states of the batch are merged instead of applied one by one.
    virtual void openCoalescedPlaybackState() = 0;
    // One received screen state for the output with this local name; the server checks the
    // name and the sequencing and merges it into the batch (or applies it when no batch is
    // open). `fromRemote` is true for states from the network.
    virtual void receiveState(const state::GScreenState& state, const std::string& player,
                              bool fromRemote) = 0;
    // The same for a state the node gives up: a batch takes over its show instead of copying it.
    virtual void receiveOwnedState(state::GScreenState&& state, const std::string& player,
                                   bool fromRemote) {
        receiveState(state, player, fromRemote);
    }
    // How many states from the network the server has taken so far (the name was an output's
    // and the sequencing held): a sender whose states it takes is a controller it serves.
    virtual std::uint64_t acceptedRemoteStates() const = 0;
    // The batch ends: each output applies its merged state once.
    virtual void applyCoalescedStates() = 0;
    // The number of live subscribers changed (0 when the last one expired).
    virtual void subscriberCountDidChange(int count) = 0;

    // The local names of the outputs ("Mac", "Mac#2", ...), the keys of the server's table.
    virtual std::vector<std::string> playbackManagerNames() const = 0;
    // The screen report of the output with this name; none when it has none or is gone.
    virtual std::optional<state::GScreenInfo> screenInfo(const std::string& player) = 0;
};

}  // namespace tolvane::remote
