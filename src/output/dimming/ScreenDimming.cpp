/*
 * Keeps the dimming decision and carries it out on the optional display. Plain setters only store
 * the controller's wishes; the apply methods and activity changes re-run `updateDimming`, which
 * asks `wantsDim` and writes either 0 or the requested or standard brightness, only when the
 * decision changed or was forced and the display is not already there.
 */
#include "output/dimming/ScreenDimming.h"

namespace tolvane::output {

ScreenDimming::ScreenDimming(std::unique_ptr<ScreenBrightness> display)
    : display_(std::move(display)) {}

void ScreenDimming::setDisplay(std::unique_ptr<ScreenBrightness> display) {
    // The old display restores its own standard as it goes. Without brightness control the
    // new one is left as it is.
    display_ = std::move(display);
    // An unset switch counts as off, so a display set before any screen state arrived is left
    // untouched.
    if (screenBrightnessApply_.value_or(false)) {
        updateDimming(true);
    }
}

// Only stores the value; unlike `applyRequestedBrightness` it writes nothing to the display.
void ScreenDimming::setScreenBrightness(double value) {
    if (auto accepted = ScreenBrightness::acceptedRequest(value)) {
        screenBrightness_ = *accepted;
    }
}

void ScreenDimming::brightnessResignActive() {
    isActive = false;
    updateDimming(false);
}

void ScreenDimming::brightnessBecomeActive() {
    isActive = true;
    updateDimming(false);
}

// Unset switches count as off.
bool ScreenDimming::wantsDim() const {
    return screenBrightnessApply_.value_or(false) && autoDim_.value_or(false) &&
           (shouldDimScreenForBlankContent || shouldDimScreenForBlankTrack) && isActive &&
           !shouldPreventDimScreenForIDTrack;
}

void ScreenDimming::updateDimming(bool force) {
    const bool dim = wantsDim();
    if (dim == isDimmed_ && !force) {
        return;
    }
    isDimmed_ = dim;
    // E.g. not dimmed, no request, standard 0.7: target 0.7. An unreadable standard gives -1,
    // which `setDisplayBrightness` ignores.
    double target = 0;
    if (!dim) {
        target = screenBrightness_ ? *screenBrightness_ : standardBrightness();
    }
    // Without a display both sides are -1 when the target is -1, so nothing is written.
    if (displayBrightness() != target) {
        setDisplayBrightness(target);
    }
}

double ScreenDimming::standardBrightness() {
    return display_ ? display_->standardBrightness() : ScreenBrightness::unavailable;
}

double ScreenDimming::displayBrightness() {
    return display_ ? display_->displayBrightness() : ScreenBrightness::unavailable;
}

void ScreenDimming::setDisplayBrightness(double value) {
    if (display_) {
        display_->setDisplayBrightness(value);
    }
}

void ScreenDimming::applyRequestedBrightness(double value) {
    auto accepted = ScreenBrightness::acceptedRequest(value);
    if (!accepted) {
        return;
    }
    screenBrightness_ = *accepted;
    if (screenBrightnessApply_.value_or(false)) {
        // `isDimmed_` is not re-evaluated here; a dimmed screen is held at 0.
        setDisplayBrightness(isDimmed_ ? 0 : *accepted);
    }
}

void ScreenDimming::applyBrightnessControl(bool on) {
    // An unset switch differs from either value, so the first switch always forces an update.
    const bool changed = screenBrightnessApply_ != on;
    screenBrightnessApply_ = on;
    if (changed) {
        updateDimming(true);
    }
}

void ScreenDimming::applyAutoDim(bool on) {
    // Not forced: the brightness is written only if the decision changes.
    autoDim_ = on;
    updateDimming(false);
}

}  // namespace tolvane::output
