// Playing a medium chosen on the player itself, with the player's local settings.
#include "base/UserDefaults.h"
#include "media/container/DownloadTask.h"
#include "model/Composition.h"
#include "model/CompositionState.h"
#include "model/Layer.h"
#include "model/OrientationOptions.h"
#include "model/Slide.h"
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

struct PlaybackViewController::LocalChoice {
    std::shared_ptr<model::Composition> composition;
    bool hasSlide = false;
    model::ImageOrientation orientation = model::ImageOrientation::up;
    model::FillMode fillMode = model::FillMode::aspectFit;
    bool mute = false;
};

void PlaybackViewController::playLocally(const std::optional<model::SlideData_v1>& chosen) {
    if (!playbackManager_) {
        return;
    }
    auto& manager = *playbackManager_;
    auto& defaults = services_.defaults ? *services_.defaults : base::UserDefaults::standard();

    // The local settings are those of the moment of the choice, the moment the store records.
    auto choice = std::make_shared<LocalChoice>();
    std::optional<model::SlideData_v1> slideData = chosen;
    if (slideData) {
        slideData->loop = defaults.boolForKey("localLoop");
        slideData->proximityBlackout = defaults.boolForKey("localProximityBlackout");
    }
    choice->orientation =
        model::applying(model::ImageOrientation::up, {defaults.integerForKey("localOrientation")});
    choice->fillMode = localFillMode(defaults.integerForKey("localResizingMode"));
    choice->mute = defaults.boolForKey("localMute");
    model::CompositionState record;
    record.items.emplace();
    if (slideData) {
        record.items->insert(model::ItemID::forSlide(slideData->identifier));
        record.slide.emplace();
        (*record.slide)[slideData->identifier] = model::makeSlideState(*slideData);
    }
    choice->composition = model::Composition::make(services_.mediaContainer(), nullptr, record);
    choice->hasSlide = slideData.has_value();

    // The controller's defaults and the stored state go now, in the order things were asked
    // for: a controller's state or defaults that come while the choice waits behind a show being
    // prepared are stored as they come and stay over it, and a quit before its turn still
    // resumes it.
    auto& environment =
        services_.environment ? *services_.environment : playback::PlaybackEnvironment::shared();
    environment.setPlaybackDefaults(std::nullopt);
    auto& store = services_.store ? *services_.store : state::PlaybackPersistance::shared();
    store.clearState(manager.localName());
    if (choice->hasSlide) {
        state::GScreenState stored;
        stored.compstate = choice->composition->state();
        stored.fillMode = choice->fillMode;
        stored.orient = optionsOf(choice->orientation);
        stored.mute = choice->mute;
        stored.playing = true;
        stored.seqrealm = state::sequencingRealm();
        store.setState(stored, manager.localName());
    }

    HandSettingsEdit settings{.mute = choice->mute,
                              .orientation = choice->orientation,
                              .fillMode = choice->fillMode,
                              .showsAnotherLayer = true};
    if (const auto& slides = choice->composition->slides(); !slides.empty()) {
        if (const auto layer = slides.front()->baseLayer(std::nullopt)) {
            settings.layerLoops = layer->ending() == model::LayerEnding::loop;
            settings.layerProximityBlackout = layer->state().proximityBlackout.value_or(false);
        }
    }
    std::weak_ptr<PlaybackViewController> weak = weak_from_this();
    manager.changeLocally(
        [weak, choice](PlaybackManager& manager) {
            // Meant for the output this view showed when the file was chosen.
            if (const auto self = weak.lock(); self && self->playbackManager_.get() == &manager) {
                self->playLocallyNow(*choice);
            }
        },
        settings);
}

void PlaybackViewController::playLocallyNow(const LocalChoice& choice) {
    auto& manager = *playbackManager_;
    auto info = manager.playerInfo();
    info.orientation = choice.orientation;
    info.fillMode = choice.fillMode;
    manager.setPlayerInfo(info);

    manager.setMute(choice.mute);
    if (const auto& root = manager.compositionFrameSource()) {
        const bool audible =
            manager.currentTrackID() == model::SpecialTrack::playback && !manager.mute();
        root->setVolume(audible ? 1.0f : 0.0f);
    }

    // Only this output's download: the container is shared with the other outputs.
    if (const auto& loading = manager.loadingInfo(); loading && loading->progress) {
        loading->progress->cancel();
    }

    manager.setComposition(choice.composition);
    manager.loadNextMedia(false, nullptr, std::nullopt);
    manager.setFrozen(false);
    manager.updatePlayingState();
    updateStateViews();
}

}  // namespace tolvane::output
