/*
 * Answers the backend's questions from the in-memory `screens` map. It counts each call of modes
 * and currentMode in `queries` and each setMode call in `setModeCalls`, so a test can see how
 * often the mode logic reached the window system. A setMode that succeeds also adds one to
 * `changes`, as a real window system announces its own mode switches.
 */
#include "output/displaymode/FakeDisplayModeBackend.h"

#include <algorithm>

namespace tolvane::output {

std::vector<ScreenMode> FakeDisplayModeBackend::modes(const ScreenName& screen) {
    ++queries;
    auto it = screens.find(screen);
    return it == screens.end() ? std::vector<ScreenMode>{} : it->second.modes;
}

std::optional<ScreenMode> FakeDisplayModeBackend::currentMode(const ScreenName& screen) {
    ++queries;
    auto it = screens.find(screen);
    if (it == screens.end() || !it->second.currentId) {
        return std::nullopt;
    }
    for (const ScreenMode& m : it->second.modes) {
        if (m.id == *it->second.currentId) {
            return m;
        }
    }
    // A current id that matches none of the listed modes reads as no current mode.
    return std::nullopt;
}

bool FakeDisplayModeBackend::setMode(const ScreenName& screen, std::uint64_t modeId) {
    ++setModeCalls;
    auto it = screens.find(screen);
    if (it == screens.end() || it->second.refusesChanges) {
        return false;
    }
    const auto& modes = it->second.modes;
    if (std::none_of(modes.begin(), modes.end(),
                     [modeId](const ScreenMode& m) { return m.id == modeId; })) {
        return false;
    }
    it->second.currentId = modeId;
    ++changes;
    return true;
}

}  // namespace tolvane::output
