#pragma once

#include <map>
#include <optional>
#include <vector>

#include "output/displaymode/DisplayModeBackend.h"
#include "state/DisplayMode.h"

namespace tolvane::output {

// The display modes of the player's screens: what the screen report lists and what a screen
// state may ask for. A mode change outlives the process on X11, so every screen whose mode was
// changed gets its original mode back when this object goes away, on restoreChangedModes, and
// at the process's normal exit even when this object is never destroyed (process-wide objects
// live until the end).
//
// Every report lists the modes, and reports go out as often as controllers ask: what the
// window system says of a screen is kept until it announces a change (or this object changes
// a mode itself), so a report costs no round trip to it. Main thread only.
class DisplayModes {
  public:
    // Two refresh rates closer than this are the same rate.
    static constexpr double refreshRateTolerance = 0.001;

    // `backend` must outlive this object, or, for an object that lives until exit, be alive
    // when the process exits.
    explicit DisplayModes(DisplayModeBackend& backend);
    ~DisplayModes();
    DisplayModes(const DisplayModes&) = delete;
    DisplayModes& operator=(const DisplayModes&) = delete;

    // The screen's modes, sorted, each distinct mode once (the first of equal modes in sorted
    // order stays).
    std::vector<state::DisplayMode> availableModes(const ScreenName& screen) const;

    std::optional<state::DisplayMode> currentMode(const ScreenName& screen) const;

    // Switches the screen to the first of its modes that matches the request in pixel and
    // point size, interlacing and refresh rate (within the tolerance). True when the mode was
    // changed; a screen without such a mode, or already in it, is left alone.
    bool apply(const state::DisplayMode& requested, const ScreenName& screen);

    // Puts back the mode each changed screen had before its first change.
    void restoreChangedModes();

    static bool matches(const state::DisplayMode& candidate, const state::DisplayMode& requested);

  private:
    // What the window system said of one screen.
    struct KnownScreen {
        std::vector<ScreenMode> modes;  // in the window system's order
        std::vector<state::DisplayMode> available;
        std::optional<ScreenMode> current;
    };

    // What is known of `screen`, asked of the window system when nothing is, or when it has
    // announced a change since.
    const KnownScreen& known(const ScreenName& screen) const;
    void forgetKnownScreens() const { known_.clear(); }

    DisplayModeBackend& backend_;
    std::map<ScreenName, std::uint64_t> originalModes_;
    mutable std::map<ScreenName, KnownScreen> known_;
    mutable std::optional<std::uint64_t> knownAtChange_;
};

}  // namespace tolvane::output
