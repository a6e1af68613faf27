#include "app/options/ManagerScreenOptions.h"

#include "output/manager/PlaybackManager.h"

namespace tolvane::app {

// Reads include the changes that wait behind a show being prepared, so that a toggle pressed
// twice meanwhile builds on its first press.
std::optional<bool> ManagerScreenOptions::layerLoops() const {
    return manager_->handSettings().layerLoops;
}

// Each change takes its turn behind the controller's states that came before it: the layer
// and the settings it changes are the ones live then.
void ManagerScreenOptions::setLayerLoops(bool loops) {
    manager_->changeLocally({.layerLoops = loops});
}

std::optional<bool> ManagerScreenOptions::layerProximityBlackout() const {
    return manager_->handSettings().layerProximityBlackout;
}

void ManagerScreenOptions::setLayerProximityBlackout(bool on) {
    manager_->changeLocally({.layerProximityBlackout = on});
}

bool ManagerScreenOptions::mute() const {
    return manager_->handSettings().mute;
}

void ManagerScreenOptions::setMute(bool mute) {
    manager_->changeLocally({.mute = mute});
}

model::ImageOrientation ManagerScreenOptions::orientation() const {
    return manager_->handSettings().orientation;
}

void ManagerScreenOptions::setOrientation(model::ImageOrientation orientation) {
    manager_->changeLocally({.orientation = orientation});
}

model::FillMode ManagerScreenOptions::fillMode() const {
    return manager_->handSettings().fillMode;
}

void ManagerScreenOptions::setFillMode(model::FillMode mode) {
    manager_->changeLocally({.fillMode = mode});
}

}  // namespace tolvane::app
