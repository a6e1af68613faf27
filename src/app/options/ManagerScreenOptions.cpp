#include "app/options/ManagerScreenOptions.h"

#include "model/Layer.h"
#include "output/manager/PlaybackManager.h"
#include "playback/FrameSourcePlayer.h"

namespace tolvane::app {

// Reads include the changes that wait behind a show being prepared, so that a toggle pressed
// twice meanwhile builds on its first press.
std::optional<bool> ManagerScreenOptions::layerLoops() const {
    return manager_->handSettings().layerLoops;
}

// Each change takes its turn behind the controller's states that came before it: the layer
// and the settings it changes are the ones live then.
void ManagerScreenOptions::setLayerLoops(bool loops) {
    manager_->changeLocally(
        [loops](output::PlaybackManager& manager) {
            const auto layer = manager.liveLayer();
            if (!layer) {
                return;
            }
            layer->modifyNew([loops](model::LayerState& pending) {
                pending.end = loops ? model::LayerEnding::loop : model::LayerEnding::showLastFrame;
            });
            manager.reset();
        },
        {.layerLoops = loops});
}

std::optional<bool> ManagerScreenOptions::layerProximityBlackout() const {
    return manager_->handSettings().layerProximityBlackout;
}

void ManagerScreenOptions::setLayerProximityBlackout(bool on) {
    manager_->changeLocally(
        [on](output::PlaybackManager& manager) {
            if (const auto layer = manager.liveLayer()) {
                layer->modifyNew(
                    [on](model::LayerState& pending) { pending.proximityBlackout = on; });
            }
        },
        {.layerProximityBlackout = on});
}

bool ManagerScreenOptions::mute() const {
    return manager_->handSettings().mute;
}

void ManagerScreenOptions::setMute(bool mute) {
    manager_->changeLocally(
        [mute](output::PlaybackManager& manager) {
            manager.setMute(mute);
            if (const auto& root = manager.compositionFrameSource()) {
                const bool audible =
                    manager.currentTrackID() == model::SpecialTrack::playback && !manager.mute();
                root->setVolume(audible ? 1.0f : 0.0f);
            }
        },
        {.mute = mute});
}

model::ImageOrientation ManagerScreenOptions::orientation() const {
    return manager_->handSettings().orientation;
}

void ManagerScreenOptions::setOrientation(model::ImageOrientation orientation) {
    manager_->changeLocally(
        [orientation](output::PlaybackManager& manager) {
            auto info = manager.playerInfo();
            info.orientation = orientation;
            manager.setPlayerInfo(info);
        },
        {.orientation = orientation});
}

model::FillMode ManagerScreenOptions::fillMode() const {
    return manager_->handSettings().fillMode;
}

void ManagerScreenOptions::setFillMode(model::FillMode mode) {
    manager_->changeLocally(
        [mode](output::PlaybackManager& manager) {
            auto info = manager.playerInfo();
            info.fillMode = mode;
            manager.setPlayerInfo(info);
        },
        {.fillMode = mode});
}

}  // namespace tolvane::app
