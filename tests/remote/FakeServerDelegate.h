/*
 * Test double for the playback server: each call that opens, receives or applies coalesced states,
 * or changes the subscriber count, appends a line to calls, so a test can check their order, while
 * states and counts keep the arguments. The screens map, keyed by player name, holds the screens
 * it reports; playbackManagerNames lists its keys in sorted order and then the unreported names,
 * for which screenInfo gives nothing.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include "remote/GQuorlinServerDelegate.h"

namespace tolvane::remote::testing {

// Stands in for the playback server: records every call in order, reports the screens it is
// given.
class FakeServerDelegate final : public GQuorlinServerDelegate {
  public:
    struct ReceivedState {
        std::string player;
        state::GScreenState state;
        bool fromRemote;
    };

    void openCoalescedPlaybackState() override { calls.push_back("open"); }
    void receiveState(const state::GScreenState& state, const std::string& player,
                      bool fromRemote) override {
        calls.push_back("state " + player);
        states.push_back({player, state, fromRemote});
    }
    // Takes every state.
    std::uint64_t acceptedRemoteStates() const override { return states.size(); }
    void applyCoalescedStates() override { calls.push_back("apply"); }
    void subscriberCountDidChange(int count) override {
        calls.push_back("count " + std::to_string(count));
        counts.push_back(count);
    }
    std::vector<std::string> playbackManagerNames() const override {
        std::vector<std::string> names;
        for (const auto& entry : screens) {
            names.push_back(entry.first);
        }
        // Unreported names come after the map's sorted keys and are not checked against them, so a
        // name in both appears twice.
        names.insert(names.end(), unreported.begin(), unreported.end());
        return names;
    }
    std::optional<state::GScreenInfo> screenInfo(const std::string& player) override {
        auto found = screens.find(player);
        if (found == screens.end()) {
            return std::nullopt;
        }
        return found->second;
    }

    std::map<std::string, state::GScreenInfo> screens;
    std::vector<std::string> unreported;  // outputs that give no screen report
    std::vector<std::string> calls;
    std::vector<ReceivedState> states;
    std::vector<int> counts;
};

}  // namespace tolvane::remote::testing
