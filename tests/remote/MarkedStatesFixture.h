#pragma once

#include <algorithm>
#include <string>

#include "NodeFixture.h"
#include "base/LoadedMachineWait.h"

namespace tolvane::remote::testing {

// A node (NodeFixture) sent states marked so that a test can tell which the player took, and
// in what order.
class MarkedStatesFixture : public NodeFixture {
  protected:
    // A state for this player's first output marked by `mark`, large enough to go out packed
    // with LZMA, as a show does: costly to decode.
    static wire::Message stateMarked(const std::string& mark) {
        state::GMultiScreenState element;
        element.ids[kMachineGUID] = {"Mac"};
        element.state.trackID = mark + std::string(3000, 'q');
        return wire::Message::setState({element});
    }

    // Where the state marked by `mark` stands among those the player took; past the end when
    // it took none.
    std::size_t takenAt(const std::string& mark) const {
        const auto found =
            std::find_if(delegate_.states.begin(), delegate_.states.end(), [&](const auto& s) {
                return s.state.trackID && s.state.trackID->rfind(mark + "q", 0) == 0;
            });
        return static_cast<std::size_t>(found - delegate_.states.begin());
    }
    bool taken(const std::string& mark) const { return takenAt(mark) < delegate_.states.size(); }

    // Sends a costly state marked by `mark` from `controller`.
    void sendMarked(TestController& controller, const std::string& mark) {
        controller.aimAt(node_->boundPort());
        EXPECT_EQ(controller.send(stateMarked(mark), wire::PayloadType::jsonLZMA), '.');
    }
    // The same, then waits until the player took it.
    bool sendState(TestController& controller, const std::string& mark) {
        sendMarked(controller, mark);
        return pumpUntil([&] { return taken(mark); }, tolvane::testing::kLoadedMachineWait);
    }
};

}  // namespace tolvane::remote::testing
