// Playing a medium chosen on the player itself, with the player's local settings.
#include "base/UserDefaults.h"
#include "model/Composition.h"
#include "model/CompositionState.h"
#include "model/OrientationOptions.h"
#include "output/manager/PlaybackManager.h"
#include "output/view/PlaybackViewController.h"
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
    auto& manager = *playbackManager_;
    auto& defaults = services_.defaults ? *services_.defaults : base::UserDefaults::standard();

    // The local settings are those of the moment of the choice, the moment the store records.
    std::optional<model::SlideData_v1> slideData = chosen;
    if (slideData) {
        slideData->loop = defaults.boolForKey("localLoop");
        slideData->proximityBlackout = defaults.boolForKey("localProximityBlackout");
    }
    const auto orientation =
        model::applying(model::ImageOrientation::up, {defaults.integerForKey("localOrientation")});
    const auto fillMode = localFillMode(defaults.integerForKey("localResizingMode"));
    const bool mute = defaults.boolForKey("localMute");
    model::CompositionState record;
    record.items.emplace();
    if (slideData) {
        record.items->insert(model::ItemID::forSlide(slideData->identifier));
        record.slide.emplace();
        (*record.slide)[slideData->identifier] = model::makeSlideState(*slideData);
    }
    auto show = model::Composition::make(services_.mediaContainer(), nullptr, record);

    // The controller's defaults and the stored state go now, in the order things were asked
    // for: a controller's state or defaults that come while the choice waits behind a show being
    // prepared are stored as they come and stay over it, and a quit before its turn still
    // resumes it.
    auto& environment =
        services_.environment ? *services_.environment : playback::PlaybackEnvironment::shared();
    environment.setPlaybackDefaults(std::nullopt);
    auto& store = services_.store ? *services_.store : state::PlaybackPersistance::shared();
    store.clearState(manager.localName());
    if (slideData) {
        state::GScreenState stored;
        stored.compstate = show->state();
        stored.fillMode = fillMode;
        stored.orient = optionsOf(orientation);
        stored.mute = mute;
        stored.playing = true;
        stored.seqrealm = state::sequencingRealm();
        store.setState(stored, manager.localName());
    }

    std::weak_ptr<PlaybackViewController> weak = weak_from_this();
    manager.changeLocally({
        .mute = mute,
        .orientation = orientation,
        .fillMode = fillMode,
        .show = std::move(show),
        // Meant for the output this view showed when the file was chosen.
        .stillMeant =
            [weak](const PlaybackManager& manager) {
                const auto self = weak.lock();
                return self && self->playbackManager_.get() == &manager;
            },
        .made =
            [weak] {
                if (const auto self = weak.lock()) {
                    self->updateStateViews();
                }
            },
    });
}

}  // namespace tolvane::output
