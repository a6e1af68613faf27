#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/displaymode/DisplayModeBackend.h"

namespace tolvane::output {

// What an output's manager reaches of the view that shows it: what the display measures and
// how it is drawn, for the screen report, and the brightness and dimming wishes of the
// controller, which the view turns into the display's brightness. The manager holds the view
// weakly. Main thread only.
class PlaybackDisplay {
  public:
    virtual ~PlaybackDisplay() = default;

    // The display's real refresh rate in hertz, as last measured.
    virtual double measuredRefreshRate() const = 0;
    // [width, height] of the drawable in pixels; empty while it has no usable size.
    virtual std::vector<std::int64_t> renderingSize() const = 0;
    // "OpenGL", "CoreGraphics" or the view's type; none without a render view.
    virtual std::optional<std::string> renderStack() const = 0;
    // The screen the view is on; none in windowed mode or without a screen.
    virtual std::optional<ScreenName> directDisplayID() const = 0;
    // Pictures the view put on screen, and display refreshes at which a new picture was due and
    // did not reach the screen, since it was made (the status page shows both).
    virtual std::uint64_t presentedFrames() const { return 0; }
    virtual std::uint64_t missedRefreshes() const { return 0; }

    // The brightness the controller asked for, 0 to 1.
    virtual std::optional<double> screenBrightness() const = 0;
    virtual void setScreenBrightness(std::optional<double> brightness) = 0;
    // The controller lets the player set the display's brightness.
    virtual std::optional<bool> screenBrightnessApply() const = 0;
    virtual void setScreenBrightnessApply(std::optional<bool> apply) = 0;
    // Darken the display for blank content.
    virtual std::optional<bool> autoDim() const = 0;
    virtual void setAutoDim(std::optional<bool> autoDim) = 0;
    // The dimming decision in force.
    virtual bool isDimmed() const = 0;
    // Sets the display's brightness, 0 to 1.
    virtual void setDisplayBrightness(double brightness) = 0;
    // Decides dimming again and sets the brightness when the decision changed (always when
    // forced).
    virtual void updateDimming(bool force) = 0;
    // A controller's state is about to be applied to the output: from now on the output shows
    // what the controller asks for, not what it showed before a restart.
    virtual void controllerStateWillApply() {}
    // A state is about to be applied, from wherever it comes: the output's refreshes, if they
    // rest for want of change, go on.
    virtual void stateWillApply() {}
};

}  // namespace tolvane::output
