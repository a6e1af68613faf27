/*
 * Wraps one screen's optional brightness control. It remembers the brightness from before the
 * first change and writes it back on restore or destruction. Writes are skipped in windowed mode,
 * without a control, or for values outside 0...1.
 */
#include "output/brightness/ScreenBrightness.h"

#include <cmath>

#include "base/Log.h"

namespace tolvane::output {

bool ScreenBrightness::isBrightness(double value) {
    return std::isfinite(value) && value >= 0 && value <= 1;
}

ScreenBrightness::ScreenBrightness(std::unique_ptr<BrightnessControl> control, bool windowed)
    : control_(std::move(control)), windowed_(windowed) {}

ScreenBrightness::~ScreenBrightness() {
    restoreStandardBrightness();
}

double ScreenBrightness::displayBrightness() {
    if (!control_) {
        return unavailable;
    }
    return control_->read().value_or(unavailable);
}

double ScreenBrightness::standardBrightness() {
    // The first read is cached, even when unavailable, so later writes do not change what counts
    // as standard.
    if (!standard_) {
        standard_ = displayBrightness();
    }
    return *standard_;
}

void ScreenBrightness::setDisplayBrightness(double value) {
    if (!control_ || windowed_ || !isBrightness(value)) {
        return;
    }
    // Reads the standard before the first write so it records the brightness from before this
    // object changed it.
    standardBrightness();
    if (control_->write(value)) {
        changed_ = true;
    }
}

void ScreenBrightness::restoreStandardBrightness() {
    if (!changed_ || !control_) {
        return;
    }
    // Cleared before writing, so each run of changes is restored once, even when the write fails.
    changed_ = false;
    const double standard = standardBrightness();
    // Skips the write when the stored standard is not a valid brightness or the display already
    // reads it.
    if (isBrightness(standard) && displayBrightness() != standard) {
        control_->write(standard);
    }
}

std::optional<double> ScreenBrightness::acceptedRequest(double requested) {
    if (isBrightness(requested)) {
        return requested;
    }
    base::logError(base::Topic::playback, "Ignored screen brightness", requested);
    return std::nullopt;
}

}  // namespace tolvane::output
