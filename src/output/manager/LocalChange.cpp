/*
 * Turns a change made on the player into effects on an output's PlaybackManager, and into the
 * hand-settings edit that a panel reads back while the change waits its turn. makeLocalChange
 * checks stillMeant first. It then sets the look and the sound, then plays the chosen show or
 * moves to the next slide, then edits the live layer, and calls made last. handSettingsEdit
 * follows the same order: the layer values of a chosen show's first slide come first, then the
 * change's own layer values override them.
 */
#include "output/manager/LocalChange.h"

#include "media/container/DownloadTask.h"
#include "model/Composition.h"
#include "model/Layer.h"
#include "model/Slide.h"
#include "output/manager/PlaybackManager.h"
#include "playback/FrameSourcePlayer.h"
#include "playback/FrameSourceSlideQueue.h"

namespace tolvane::output {
namespace {

// Cancels only this output's download. It then replaces the tree, runs one loading pass with no
// go-to, unfreezes, and lets updatePlayingState set the rate and carry out any go-to that is
// pending.
void playShow(PlaybackManager& manager, std::shared_ptr<model::Composition> show) {
    // Only this output's download: the container is shared with the other outputs.
    if (const auto& loading = manager.loadingInfo(); loading && loading->progress) {
        loading->progress->cancel();
    }
    manager.setComposition(std::move(show));
    manager.loadNextMedia(false, nullptr, std::nullopt);
    manager.setFrozen(false);
    manager.updatePlayingState();
}

// Without a slide queue, a current slide, or a slide found by slideAfter, it falls back to the
// show's first slide. A missing or empty show leaves the output as it is.
void goToNextSlide(PlaybackManager& manager) {
    const auto& root = manager.compositionFrameSource();
    if (!root) {
        return;
    }
    const auto& queue = root->base();
    if (const auto slide = queue ? queue->slide() : nullptr) {
        if (auto next = manager.slideAfter(slide)) {
            root->goTo(std::move(next), std::nullopt);
            return;
        }
    }
    const auto& composition = root->composition();
    if (!composition || composition->slides().empty()) {
        return;
    }
    root->goTo(composition->slides().front(), std::nullopt);
}

void editLiveLayer(PlaybackManager& manager, const LocalChange& change) {
    const auto layer = manager.liveLayer();
    if (!layer) {
        return;
    }
    // Only the pending state is edited. A loops value of true gives the loop ending and false
    // gives showLastFrame; an empty field keeps what the layer has.
    layer->modifyNew([&change](model::LayerState& pending) {
        if (change.layerLoops) {
            pending.end =
                *change.layerLoops ? model::LayerEnding::loop : model::LayerEnding::showLastFrame;
        }
        if (change.layerProximityBlackout) {
            pending.proximityBlackout = *change.layerProximityBlackout;
        }
    });
    // A layer's ending is read when its source is made.
    if (change.layerLoops) {
        // reset rebuilds the show from its record and stays on its slide, so the layer's source is
        // made again. A blackout change alone does not trigger a rebuild.
        manager.reset();
    }
}

}  // namespace

HandSettingsEdit handSettingsEdit(const LocalChange& change) {
    // Moving to the next slide marks another layer without naming its values, because the next
    // slide is not resolved here. A show with an empty first slide also leaves the values unknown.
    HandSettingsEdit edit{.showsAnotherLayer = change.show || change.toNextSlide};
    // A chosen show opens on its first slide, whose layer is at hand before it is played.
    if (change.show && !change.show->slides().empty()) {
        if (const auto layer = change.show->slides().front()->baseLayer(std::nullopt)) {
            // The whole edit is replaced here. That is why the look, mute and explicit layer
            // values are assigned after this step, so they are not lost.
            edit = showing(*layer);
        }
    }
    // These are copied as they stand, so an empty field in the change leaves the setting
    // untouched.
    edit.mute = change.mute;
    edit.orientation = change.orientation;
    edit.fillMode = change.fillMode;
    // Given to the layer live after the show or slide that comes.
    if (change.layerLoops) {
        edit.layerLoops = change.layerLoops;
    }
    if (change.layerProximityBlackout) {
        edit.layerProximityBlackout = change.layerProximityBlackout;
    }
    return edit;
}

void makeLocalChange(PlaybackManager& manager, const LocalChange& change) {
    // A withdrawn change makes nothing and never calls made.
    if (change.stillMeant && !change.stillMeant(manager)) {
        return;
    }
    // Both fields are merged into one copy of the player info, so the canvas is pushed at most
    // once. Example: only fillMode given keeps the current orientation.
    if (change.orientation || change.fillMode) {
        auto info = manager.playerInfo();
        info.orientation = change.orientation.value_or(info.orientation);
        info.fillMode = change.fillMode.value_or(info.fillMode);
        manager.setPlayerInfo(info);
    }
    if (change.mute) {
        manager.setMute(*change.mute);
    }
    if (change.show) {
        playShow(manager, change.show);
    }
    if (change.toNextSlide) {
        goToNextSlide(manager);
    }
    if (change.layerLoops || change.layerProximityBlackout) {
        editLiveLayer(manager, change);
    }
    if (change.made) {
        change.made();
    }
}

}  // namespace tolvane::output
