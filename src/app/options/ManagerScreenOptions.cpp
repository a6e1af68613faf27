#include "app/options/ManagerScreenOptions.h"

#include "model/Layer.h"
#include "output/manager/PlaybackManager.h"
#include "playback/FrameSourcePlayer.h"
#include "playback/FrameSourceSlideQueue.h"

namespace tolvane::app {

std::shared_ptr<model::Layer> ManagerScreenOptions::liveLayer() const {
    const auto& root = manager_->compositionFrameSource();
    if (!root || !root->base()) {
        return nullptr;
    }
    return root->base()->layer();
}

std::optional<bool> ManagerScreenOptions::layerLoops() const {
    const auto layer = liveLayer();
    if (!layer) {
        return std::nullopt;
    }
    return layer->ending() == model::LayerEnding::loop;
}

void ManagerScreenOptions::setLayerLoops(bool loops) {
    const auto layer = liveLayer();
    if (!layer) {
        return;
    }
    layer->modifyNew([loops](model::LayerState& pending) {
        pending.end = loops ? model::LayerEnding::loop : model::LayerEnding::showLastFrame;
    });
    manager_->reset();
}

std::optional<bool> ManagerScreenOptions::layerProximityBlackout() const {
    const auto layer = liveLayer();
    if (!layer) {
        return std::nullopt;
    }
    return layer->state().proximityBlackout.value_or(false);
}

void ManagerScreenOptions::setLayerProximityBlackout(bool on) {
    if (const auto layer = liveLayer()) {
        layer->modifyNew([on](model::LayerState& pending) { pending.proximityBlackout = on; });
    }
}

bool ManagerScreenOptions::mute() const { return manager_->mute(); }

void ManagerScreenOptions::setMute(bool mute) {
    manager_->setMute(mute);
    if (const auto& root = manager_->compositionFrameSource()) {
        const bool audible =
            manager_->currentTrackID() == model::SpecialTrack::playback && !manager_->mute();
        root->setVolume(audible ? 1.0f : 0.0f);
    }
}

model::ImageOrientation ManagerScreenOptions::orientation() const {
    return manager_->playerInfo().orientation;
}

void ManagerScreenOptions::setOrientation(model::ImageOrientation orientation) {
    auto info = manager_->playerInfo();
    info.orientation = orientation;
    manager_->setPlayerInfo(info);
}

model::FillMode ManagerScreenOptions::fillMode() const { return manager_->playerInfo().fillMode; }

void ManagerScreenOptions::setFillMode(model::FillMode mode) {
    auto info = manager_->playerInfo();
    info.fillMode = mode;
    manager_->setPlayerInfo(info);
}

}  // namespace tolvane::app
