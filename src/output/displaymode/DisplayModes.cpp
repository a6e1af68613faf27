#include "output/displaymode/DisplayModes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <unordered_set>

namespace tolvane::output {

namespace {

// Every DisplayModes alive, so that the modes they changed are put back at exit.
std::set<DisplayModes*>& liveInstances() {
    static std::set<DisplayModes*> instances;
    return instances;
}

void restoreAllAtExit() {
    for (DisplayModes* modes : liveInstances()) {
        modes->restoreChangedModes();
    }
}

}  // namespace

DisplayModes::DisplayModes(DisplayModeBackend& backend) : backend_(backend) {
    // The registry exists before the hook is registered, so it is destroyed after the hook
    // ran; and both come after the first backend is complete, so the hook runs before a static
    // backend's destructor.
    liveInstances().insert(this);
    static const bool registered = std::atexit(restoreAllAtExit) == 0;
    (void)registered;
}

DisplayModes::~DisplayModes() {
    liveInstances().erase(this);
    restoreChangedModes();
}

const DisplayModes::KnownScreen& DisplayModes::known(const ScreenName& screen) const {
    const std::uint64_t changes = backend_.changeCount();
    if (knownAtChange_ != changes) {
        known_.clear();
        knownAtChange_ = changes;
    }
    auto found = known_.find(screen);
    if (found != known_.end()) {
        return found->second;
    }
    KnownScreen fresh;
    fresh.modes = backend_.modes(screen);
    fresh.current = backend_.currentMode(screen);
    for (const ScreenMode& m : fresh.modes) {
        fresh.available.push_back(m.mode);
    }
    std::sort(fresh.available.begin(), fresh.available.end());
    // Equal modes need not be neighbours in that order (an interlaced mode can sort between two
    // that differ only in other flag bits), so keep the first of each wherever it stands.
    std::unordered_set<state::DisplayMode> seen;
    std::erase_if(fresh.available,
                  [&seen](const state::DisplayMode& m) { return !seen.insert(m).second; });
    return known_.emplace(screen, std::move(fresh)).first->second;
}

std::vector<state::DisplayMode> DisplayModes::availableModes(const ScreenName& screen) const {
    return known(screen).available;
}

std::optional<state::DisplayMode> DisplayModes::currentMode(const ScreenName& screen) const {
    if (const auto& current = known(screen).current) {
        return current->mode;
    }
    return std::nullopt;
}

bool DisplayModes::matches(const state::DisplayMode& candidate,
                           const state::DisplayMode& requested) {
    return candidate.pixelHeight == requested.pixelHeight &&
           candidate.pixelWidth == requested.pixelWidth && candidate.height == requested.height &&
           candidate.width == requested.width &&
           candidate.isInterlaced() == requested.isInterlaced() &&
           std::fabs(candidate.refreshRate - requested.refreshRate) < refreshRateTolerance;
}

bool DisplayModes::apply(const state::DisplayMode& requested, const ScreenName& screen) {
    const KnownScreen& screenNow = known(screen);
    const auto match =
        std::find_if(screenNow.modes.begin(), screenNow.modes.end(),
                     [&](const ScreenMode& m) { return matches(m.mode, requested); });
    if (match == screenNow.modes.end()) {
        return false;
    }
    const std::uint64_t matchId = match->id;
    const std::optional<ScreenMode> current = screenNow.current;
    if (current && current->id == matchId) {
        return false;
    }
    if (current && !originalModes_.contains(screen)) {
        originalModes_.emplace(screen, current->id);
    }
    const bool changed = backend_.setMode(screen, matchId);
    // The window system's announcement of the change may still be on its way.
    forgetKnownScreens();
    // Back in the original mode, there is nothing left to put back.
    if (changed) {
        auto original = originalModes_.find(screen);
        if (original != originalModes_.end() && original->second == matchId) {
            originalModes_.erase(original);
        }
    }
    return changed;
}

void DisplayModes::restoreChangedModes() {
    auto originals = std::move(originalModes_);
    originalModes_.clear();
    for (const auto& [screen, modeId] : originals) {
        const std::optional<ScreenMode> current = backend_.currentMode(screen);
        if (!current || current->id != modeId) {
            backend_.setMode(screen, modeId);
        }
    }
    forgetKnownScreens();
}

}  // namespace tolvane::output
