/*
 * A PlaybackDisplay for tests whose readings come from public fields with fixed defaults, so a
 * test changes what the manager sees by assigning them. Setters store into the same fields they
 * are read from. setDisplayBrightness and updateDimming only append to lists, which keeps the
 * order of calls for the test to check.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/manager/PlaybackDisplay.h"

namespace tolvane::output::testing {

// A view that keeps what it is told and counts the brightness and dimming calls.
class FakePlaybackDisplay final : public PlaybackDisplay {
  public:
    double refreshRate = 59.94;
    std::vector<std::int64_t> size{1920, 1080};
    std::optional<std::string> stack = std::string("OpenGL");
    // The screen the view is on. Resetting it makes the view windowed, with no screen to set a
    // mode on.
    std::optional<ScreenName> screen = ScreenName("HDMI-1");
    std::uint64_t presented = 7200;
    std::uint64_t missed = 3;

    // Empty until the manager sets them.
    std::optional<double> brightness;
    std::optional<bool> brightnessApply;
    std::optional<bool> dimWhenBlank;
    // What isDimmed reports, set by the test.
    bool dimmed = false;
    // Each value passed to setDisplayBrightness, in call order. The brightness field itself does
    // not change.
    std::vector<double> displayBrightnessSet;
    std::vector<bool> dimmingUpdates;  // the force flag of each call

    double measuredRefreshRate() const override { return refreshRate; }
    std::vector<std::int64_t> renderingSize() const override { return size; }
    std::optional<std::string> renderStack() const override { return stack; }
    std::optional<ScreenName> directDisplayID() const override { return screen; }
    std::uint64_t presentedFrames() const override { return presented; }
    std::uint64_t missedRefreshes() const override { return missed; }

    std::optional<double> screenBrightness() const override { return brightness; }
    void setScreenBrightness(std::optional<double> value) override { brightness = value; }
    std::optional<bool> screenBrightnessApply() const override { return brightnessApply; }
    void setScreenBrightnessApply(std::optional<bool> value) override { brightnessApply = value; }
    std::optional<bool> autoDim() const override { return dimWhenBlank; }
    void setAutoDim(std::optional<bool> value) override { dimWhenBlank = value; }
    bool isDimmed() const override { return dimmed; }
    void setDisplayBrightness(double value) override { displayBrightnessSet.push_back(value); }
    void updateDimming(bool force) override { dimmingUpdates.push_back(force); }
};

}  // namespace tolvane::output::testing
