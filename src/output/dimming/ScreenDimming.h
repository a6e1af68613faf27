#pragma once

#include <memory>
#include <optional>

#include "output/brightness/ScreenBrightness.h"

namespace tolvane::output {

// Decides whether a player's screen is darkened and which brightness it shows otherwise, for
// the view controller of one player window.
//
// The controller's wishes (a brightness, brightness control on or off, automatic dimming on or
// off) come from the screen states; what is on screen (a frame that asks to be dimmed, the
// blank or the identification track) comes from the refresh loop; whether the application is
// hidden comes from its notifications. The screen is darkened only while brightness control
// and automatic dimming are both on, the application is shown, the identification track is
// not selected, and the blank track or a dimmable frame is on screen.
//
// The brightness is written only when the decision changes (or an update is forced), and then
// only when the display is not already at the target. Without a display (no window or screen
// yet) or without a brightness device, reads give -1 and writes do nothing, while the decision
// is still kept. Main thread only.
class ScreenDimming {
  public:
    // `display` may be null: the view is not on a screen yet.
    explicit ScreenDimming(std::unique_ptr<ScreenBrightness> display = nullptr);
    ScreenDimming(const ScreenDimming&) = delete;
    ScreenDimming& operator=(const ScreenDimming&) = delete;

    // The window moved to another screen (or got its first one). The display given up gets
    // its standard brightness back; while brightness control is on, the new one is brought to
    // the decision in force.
    void setDisplay(std::unique_ptr<ScreenBrightness> display);
    // Null while the view is on no screen.
    ScreenBrightness* display() { return display_.get(); }

    // The controller's requested brightness, 0...1. A value outside that range (NaN, -1,
    // 1e9, ...) is not a brightness: it is dropped with one error-log line and the held value
    // stays.
    std::optional<double> screenBrightness() const { return screenBrightness_; }
    void setScreenBrightness(double value);

    std::optional<bool> screenBrightnessApply() const { return screenBrightnessApply_; }
    void setScreenBrightnessApply(bool on) { screenBrightnessApply_ = on; }

    std::optional<bool> autoDim() const { return autoDim_; }
    void setAutoDim(bool on) { autoDim_ = on; }

    // What is on screen; each caller runs updateDimming(false) after changing these.
    bool shouldDimScreenForBlankContent = false;
    bool shouldDimScreenForBlankTrack = false;
    bool shouldPreventDimScreenForIDTrack = false;

    // False while the application is hidden; the view controller sets it when its view loads.
    bool isActive = false;

    // The application was hidden / is about to be shown again.
    void brightnessResignActive();
    void brightnessBecomeActive();

    // The decision in force.
    bool isDimmed() const { return isDimmed_; }

    // Re-evaluates the decision; writes the brightness when the decision changed or `force`.
    void updateDimming(bool force);

    // The brightness to return to when not dimmed and no value was requested: the display's
    // own, as read before the first change. -1 without a display or when it cannot be read.
    double standardBrightness();

    // The display's brightness now, or -1.
    double displayBrightness();
    // Values outside 0...1 and displays in windowed mode change nothing.
    void setDisplayBrightness(double value);

    // A screen state's brightness, applied as the screen-state code does: stored, and shown at
    // once while brightness control is on (dimmed screens stay dark until dimming ends).
    void applyRequestedBrightness(double value);
    // A screen state's brightness control switch: a change forces an update.
    void applyBrightnessControl(bool on);
    // A screen state's automatic-dimming switch.
    void applyAutoDim(bool on);

  private:
    bool wantsDim() const;

    std::unique_ptr<ScreenBrightness> display_;
    std::optional<double> screenBrightness_;
    std::optional<bool> screenBrightnessApply_;
    std::optional<bool> autoDim_;
    bool isDimmed_ = false;
};

}  // namespace tolvane::output
