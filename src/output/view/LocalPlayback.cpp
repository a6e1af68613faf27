// Playing a medium chosen on the player itself, with the player's local settings.
#include "base/UserDefaults.h"
#include "media/container/DownloadTask.h"
#include "model/Composition.h"
#include "model/CompositionState.h"
#include "model/OrientationOptions.h"
#include "output/manager/PlaybackManager.h"
#include "output/view/PlaybackViewController.h"
#include "playback/FrameSourcePlayer.h"
#include "playback/PlaybackEnvironment.h"
#include "state/PlaybackPersistance.h"
#include "state/SequencingRealm.h"

namespace tolvane::output {

namespace {

// The option bits that bring an upright picture to `orientation`, for the stored state.
model::OrientationOptions optionsOf(model::ImageOrientation orientation) {
    switch (orientation) {
        case model::ImageOrientation::up:
            return {0};
        case model::ImageOrientation::upMirrored:
            return {1};
        case model::ImageOrientation::down:
            return {3};
        case model::ImageOrientation::downMirrored:
            return {2};
        case model::ImageOrientation::leftMirrored:
            return {6};
        case model::ImageOrientation::right:
            return {4};
        case model::ImageOrientation::rightMirrored:
            return {10};
        case model::ImageOrientation::left:
            return {8};
    }
    return {0};
}

model::FillMode localFillMode(std::int64_t raw) {
    switch (raw) {
        case 1:
            return model::FillMode::aspectFill;
        case 2:
            return model::FillMode::stretchFill;
        default:
            return model::FillMode::aspectFit;
    }
}

}  // namespace

void PlaybackViewController::playLocally(const std::optional<model::SlideData_v1>& chosen) {
    if (!playbackManager_) {
        return;
    }
    std::weak_ptr<PlaybackViewController> weak = weak_from_this();
    playbackManager_->changeLocally([weak, chosen](PlaybackManager& manager) {
        // Meant for the output this view showed when the file was chosen.
        if (const auto self = weak.lock(); self && self->playbackManager_.get() == &manager) {
            self->playLocallyNow(chosen);
        }
    });
}

void PlaybackViewController::playLocallyNow(const std::optional<model::SlideData_v1>& chosen) {
    auto& manager = *playbackManager_;
    auto& defaults = services_.defaults ? *services_.defaults : base::UserDefaults::standard();

    std::optional<model::SlideData_v1> slideData = chosen;
    if (slideData) {
        slideData->loop = defaults.boolForKey("localLoop");
        slideData->proximityBlackout = defaults.boolForKey("localProximityBlackout");
    }

    auto info = manager.playerInfo();
    info.orientation =
        model::applying(model::ImageOrientation::up, {defaults.integerForKey("localOrientation")});
    manager.setPlayerInfo(info);
    info.fillMode = localFillMode(defaults.integerForKey("localResizingMode"));
    manager.setPlayerInfo(info);

    manager.setMute(defaults.boolForKey("localMute"));
    if (const auto& root = manager.compositionFrameSource()) {
        const bool audible =
            manager.currentTrackID() == model::SpecialTrack::playback && !manager.mute();
        root->setVolume(audible ? 1.0f : 0.0f);
    }

    // Only this output's download: the container is shared with the other outputs.
    if (const auto& loading = manager.loadingInfo(); loading && loading->progress) {
        loading->progress->cancel();
    }

    model::CompositionState record;
    record.items.emplace();
    if (slideData) {
        record.items->insert(model::ItemID::forSlide(slideData->identifier));
        record.slide.emplace();
        (*record.slide)[slideData->identifier] = model::makeSlideState(*slideData);
    }
    auto composition = model::Composition::make(services_.mediaContainer(), nullptr, record);

    auto& environment =
        services_.environment ? *services_.environment : playback::PlaybackEnvironment::shared();
    environment.setPlaybackDefaults(std::nullopt);

    manager.setComposition(composition);
    manager.loadNextMedia(false, nullptr, std::nullopt);
    manager.setFrozen(false);
    manager.updatePlayingState();
    updateStateViews();

    auto& store = services_.store ? *services_.store : state::PlaybackPersistance::shared();
    store.clearState(manager.localName());
    if (slideData) {
        state::GScreenState stored;
        stored.compstate = composition->state();
        stored.fillMode = manager.playerInfo().fillMode;
        stored.orient = optionsOf(manager.playerInfo().orientation);
        stored.mute = manager.mute();
        stored.playing = !manager.isFrozen();
        stored.seqrealm = state::sequencingRealm();
        store.setState(stored, manager.localName());
    }
}

}  // namespace tolvane::output
