#include "app/options/ManagerScreenOptions.h"

#include "model/Layer.h"
#include "output/manager/PlaybackManager.h"
#include "playback/FrameSourcePlayer.h"
#include "playback/FrameSourceSlideQueue.h"

namespace tolvane::app {

namespace {

// The layer the current slide shows on the output; none without one.
std::shared_ptr<model::Layer> liveLayerOf(const output::PlaybackManager& manager) {
    const auto& root = manager.compositionFrameSource();
    if (!root || !root->base()) {
        return nullptr;
    }
    return root->base()->layer();
}

}  // namespace

std::shared_ptr<model::Layer> ManagerScreenOptions::liveLayer() const {
    return liveLayerOf(*manager_);
}

std::optional<bool> ManagerScreenOptions::layerLoops() const {
    const auto layer = liveLayer();
    if (!layer) {
        return std::nullopt;
    }
    return layer->ending() == model::LayerEnding::loop;
}

// Each change takes its turn behind the controller's states that came before it: the layer
// and the settings it changes are the ones live then.
void ManagerScreenOptions::setLayerLoops(bool loops) {
    manager_->changeLocally([loops](output::PlaybackManager& manager) {
        const auto layer = liveLayerOf(manager);
        if (!layer) {
            return;
        }
        layer->modifyNew([loops](model::LayerState& pending) {
            pending.end = loops ? model::LayerEnding::loop : model::LayerEnding::showLastFrame;
        });
        manager.reset();
    });
}

std::optional<bool> ManagerScreenOptions::layerProximityBlackout() const {
    const auto layer = liveLayer();
    if (!layer) {
        return std::nullopt;
    }
    return layer->state().proximityBlackout.value_or(false);
}

void ManagerScreenOptions::setLayerProximityBlackout(bool on) {
    manager_->changeLocally([on](output::PlaybackManager& manager) {
        if (const auto layer = liveLayerOf(manager)) {
            layer->modifyNew([on](model::LayerState& pending) { pending.proximityBlackout = on; });
        }
    });
}

bool ManagerScreenOptions::mute() const { return manager_->mute(); }

void ManagerScreenOptions::setMute(bool mute) {
    manager_->changeLocally([mute](output::PlaybackManager& manager) {
        manager.setMute(mute);
        if (const auto& root = manager.compositionFrameSource()) {
            const bool audible =
                manager.currentTrackID() == model::SpecialTrack::playback && !manager.mute();
            root->setVolume(audible ? 1.0f : 0.0f);
        }
    });
}

model::ImageOrientation ManagerScreenOptions::orientation() const {
    return manager_->playerInfo().orientation;
}

void ManagerScreenOptions::setOrientation(model::ImageOrientation orientation) {
    manager_->changeLocally([orientation](output::PlaybackManager& manager) {
        auto info = manager.playerInfo();
        info.orientation = orientation;
        manager.setPlayerInfo(info);
    });
}

model::FillMode ManagerScreenOptions::fillMode() const { return manager_->playerInfo().fillMode; }

void ManagerScreenOptions::setFillMode(model::FillMode mode) {
    manager_->changeLocally([mode](output::PlaybackManager& manager) {
        auto info = manager.playerInfo();
        info.fillMode = mode;
        manager.setPlayerInfo(info);
    });
}

}  // namespace tolvane::app
