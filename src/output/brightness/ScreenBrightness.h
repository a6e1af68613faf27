#pragma once

#include <memory>
#include <optional>

#include "output/brightness/BrightnessControl.h"

namespace tolvane::output {

// The brightness of the display that shows one player window, in the terms the dimming
// decisions use: values from 0 to 1, and -1 for a brightness that cannot be read. Without a
// brightness device every read gives -1 and every write does nothing. A window in windowed
// mode reads the display but never changes it.
//
// The display's own brightness (the standard, to return to when nothing else is asked) is
// read before the first change this object makes, so a dimmed screen is never taken for the
// standard. When this object goes away, a display it changed gets its standard back.
class ScreenBrightness {
  public:
    static constexpr double unavailable = -1;

    // `control` may be null: the display has no brightness device.
    explicit ScreenBrightness(std::unique_ptr<BrightnessControl> control, bool windowed = false);
    ~ScreenBrightness();
    ScreenBrightness(const ScreenBrightness&) = delete;
    ScreenBrightness& operator=(const ScreenBrightness&) = delete;

    void setWindowed(bool windowed) { windowed_ = windowed; }
    bool isWindowed() const { return windowed_; }
    bool isAvailable() const { return control_ != nullptr; }

    // The display's brightness now, or -1.
    double displayBrightness();

    // Sets the display to `value`; values outside 0...1 (among them -1, "unknown") change
    // nothing.
    void setDisplayBrightness(double value);

    // The display's brightness as first read: before the first change, or at the first call
    // when that comes earlier. -1 when it could not be read then; it is not read again.
    double standardBrightness();

    // Puts back the standard brightness when this object changed the display.
    void restoreStandardBrightness();

    // Whether a value is a brightness: a number from 0 to 1.
    static bool isBrightness(double value);
    // A brightness a controller asks for, or none when it is not a number from 0 to 1; such a
    // request is dropped with one error-log line.
    static std::optional<double> acceptedRequest(double requested);

  private:
    std::unique_ptr<BrightnessControl> control_;
    bool windowed_;
    std::optional<double> standard_;
    bool changed_ = false;
};

}  // namespace tolvane::output
