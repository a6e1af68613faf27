#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/DisplayMode.h"

namespace tolvane::output {

// A screen is named as the window system names its output (the RandR output name, which is
// also what the screen reports as its name), or as the RandR monitor that shows the output.
using ScreenName = std::string;

// One mode a screen can show, with the window system's identifier for it.
struct ScreenMode {
    std::uint64_t id = 0;
    state::DisplayMode mode;
};

// The window system's view of the modes of a screen. Everything runs on the main thread.
class DisplayModeBackend {
  public:
    virtual ~DisplayModeBackend() = default;

    // Every mode the screen can show, in the window system's order; empty when the screen is
    // unknown or the window system cannot be reached.
    virtual std::vector<ScreenMode> modes(const ScreenName& screen) = 0;

    // The mode the screen shows now; none when it is off or unknown.
    virtual std::optional<ScreenMode> currentMode(const ScreenName& screen) = 0;

    // Switches the screen to one of its modes; false when the window system refused.
    virtual bool setMode(const ScreenName& screen, std::uint64_t modeId) = 0;

    // Grows each time the window system announces that screens, outputs or their modes
    // changed. Answered from the announcements already received, without asking it.
    virtual std::uint64_t changeCount() = 0;
};

}  // namespace tolvane::output
