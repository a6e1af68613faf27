#pragma once

#include <map>

#include "output/displaymode/DisplayModeBackend.h"

namespace tolvane::output {

// Screens held in memory, for tests of the mode logic.
class FakeDisplayModeBackend final : public DisplayModeBackend {
  public:
    struct Screen {
        std::vector<ScreenMode> modes;
        std::optional<std::uint64_t> currentId;
        bool refusesChanges = false;
    };

    std::map<ScreenName, Screen> screens;
    int setModeCalls = 0;
    // Calls of modes and currentMode: the questions a real window system answers over its
    // connection.
    int queries = 0;
    // The window system's announcements; a test that changes `screens` behind the player's
    // back announces it here. A mode set through setMode is announced by itself.
    std::uint64_t changes = 0;

    std::vector<ScreenMode> modes(const ScreenName& screen) override;
    std::optional<ScreenMode> currentMode(const ScreenName& screen) override;
    bool setMode(const ScreenName& screen, std::uint64_t modeId) override;
    std::uint64_t changeCount() override { return changes; }
};

}  // namespace tolvane::output
