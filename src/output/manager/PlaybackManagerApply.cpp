// Making the output show what a screen state asks for, field by field; absent fields change
// nothing.
#include <atomic>
#include <thread>

#include "base/MainQueue.h"
#include "base/MallocArenas.h"
#include "base/ThreadName.h"
#include "base/coding/RawEnum.h"
#include "model/Composition.h"
#include "model/Layer.h"
#include "output/brightness/ScreenBrightness.h"
#include "output/displaymode/DisplayModes.h"
#include "output/manager/CompositionChange.h"
#include "output/manager/PlaybackManager.h"
#include "output/manager/ShowPreparation.h"
#include "playback/FrameSourcePlayer.h"
#include "state/CompositionFileData.h"
#include "state/PlaybackPersistance.h"

namespace tolvane::output {
namespace {

constexpr std::string_view kContinueLoading = "/continueLoading";
constexpr std::string_view kClearCacheAndReload = "/clearCacheAndReload";

model::BlurType blurType(model::BlurType_v1 type) {
    return type == model::BlurType_v1::fog ? model::BlurType::fog : model::BlurType::lens;
}

}  // namespace

struct PlaybackManager::Preparation {
    std::shared_ptr<const state::GScreenState> state;
    std::weak_ptr<model::Composition> composition;
    std::atomic<bool> cancelled{false};
    // Written by the worker before it hands the preparation back; read after joining it.
    std::optional<PreparedShow> result;
    // The show's record changed after the worker took it: what it prepared no longer fits.
    bool stale = false;
    base::ScopedObserver compositionObserver;
    std::thread worker;
};

void PlaybackManager::apply(const state::GScreenState& s, bool persist) {
    applyState(s, nullptr, persist);
}

void PlaybackManager::applyOwned(state::GScreenState&& s, bool persist) {
    auto owned = std::make_shared<const state::GScreenState>(std::move(s));
    const auto& state = *owned;
    applyState(state, std::move(owned), persist);
}

bool PlaybackManager::preparesShow(const state::GScreenState& s) const {
    return !preparation_ && !applyingAtOnce_ && composition() &&
           carriesShowOf(s, services_.preparedShowSlides);
}

void PlaybackManager::applyState(const state::GScreenState& s,
                                 std::shared_ptr<const state::GScreenState> owned, bool persist) {
    const auto kept = [&] {
        return owned ? std::move(owned) : std::make_shared<const state::GScreenState>(s);
    };
    if (preparesShow(s)) {
        receiveShow(kept(), persist);
        return;
    }
    if (preparation_) {
        auto waiting = kept();
        // Stored now, in the order received: the show before it already is.
        if (persist) {
            storeReceived(waiting);
        }
        waiting_.emplace_back(std::move(waiting));
        return;
    }
    stateWillApply(persist);
    applyAtOnce(s, persist, nullptr);
}

void PlaybackManager::changeLocally(LocalChange change) {
    if (preparation_) {
        waiting_.emplace_back(std::move(change));
        return;
    }
    makeLocalChange(*this, change);
}

HandSettings PlaybackManager::handSettings() const {
    HandSettings settings;
    settings.mute = mute_;
    settings.orientation = playerInfo_.orientation;
    settings.fillMode = playerInfo_.fillMode;
    if (const auto layer = liveLayer()) {
        fold(settings, showing(*layer));
    }
    if (!preparation_) {
        return settings;
    }
    fold(settings, handSettingsEdit(*preparation_->state));
    for (const auto& item : waiting_) {
        if (const auto* s = std::get_if<std::shared_ptr<const state::GScreenState>>(&item)) {
            fold(settings, handSettingsEdit(**s));
        } else {
            fold(settings, handSettingsEdit(std::get<LocalChange>(item)));
        }
    }
    return settings;
}

void PlaybackManager::receiveShow(std::shared_ptr<const state::GScreenState> s, bool persist) {
    stateWillApply(persist);
    // Stored at once: a player ended before the show is up resumes it.
    if (persist) {
        storeReceived(s);
    }
    prepareApplying(std::move(s));
}

void PlaybackManager::storeReceived(const std::shared_ptr<const state::GScreenState>& s) {
    if (s->screenBrightness && !ScreenBrightness::isBrightness(*s->screenBrightness)) {
        storeApplied(*s);
    } else {
        persistence().setSharedState(s, localName());
    }
}

void PlaybackManager::stateWillApply(bool persist) {
    if (auto display = displayController()) {
        display->stateWillApply();
        // Only a controller's states are stored; a resumed one is not.
        if (persist) {
            display->controllerStateWillApply();
        }
    }
}

void PlaybackManager::applyAtOnce(const state::GScreenState& s, bool persist,
                                  PreparedShow* prepared) {
    if (s.gamma) {
        state::PlayerInfo info = playerInfo_;
        info.curve = *s.gamma;
        setPlayerInfo(info);
    }
    const HandSettingsEdit hand = handSettingsEdit(s);
    if (hand.mute) {
        setMute(*hand.mute);
    }
    if (s.screenID) {
        setPlayerID(*s.screenID);
    }
    if (s.trackID) {
        if (auto track = base::coding::caseForRaw<model::SpecialTrack>(*s.trackID)) {
            setCurrentTrackID(*track);
        }
    }
    applyComposition(s, prepared);
    // A show's layers may have changed kind in place.
    reportPlayedPictures();
    applyLayerPositions(s);
    if (s.playing && *s.playing == isFrozen_) {
        isFrozen_ = !*s.playing;
        updatePlayingState();
    }
    applyLook(s, hand);

    // A brightness that is no brightness is dropped here and never stored, so it can neither
    // reach the display nor replace a stored one.
    std::optional<double> brightness;
    if (s.screenBrightness) {
        brightness = ScreenBrightness::acceptedRequest(*s.screenBrightness);
    }
    if (auto display = displayController()) {
        state::GScreenState accepted;
        accepted.displayMode = s.displayMode;
        accepted.screenBrightness = brightness;
        accepted.screenBrightnessApply = s.screenBrightnessApply;
        accepted.autoDim = s.autoDim;
        applyDisplay(accepted, *display);
    }
    runCommands(s);

    if (persist) {
        storeApplied(s);
    }
}

state::PlaybackPersistance& PlaybackManager::persistence() const {
    return services_.persistence ? *services_.persistence : state::PlaybackPersistance::shared();
}

void PlaybackManager::storeApplied(const state::GScreenState& s) {
    auto& store = persistence();
    // A brightness that is no brightness must not replace a stored one.
    if (s.screenBrightness && !ScreenBrightness::isBrightness(*s.screenBrightness)) {
        state::GScreenState stored = s;
        stored.screenBrightness.reset();
        store.setState(stored, localName());
    } else {
        store.setState(s, localName());
    }
}

void PlaybackManager::prepareApplying(std::shared_ptr<const state::GScreenState> s) {
    const auto owner = composition();
    auto preparation = std::make_shared<Preparation>();
    preparation->state = std::move(s);
    preparation->composition = owner;
    std::weak_ptr<Preparation> weakPreparation = preparation;
    preparation->compositionObserver = base::NotificationCenter::defaultCenter().observe(
        std::string(model::kStateDidChange), owner->notificationSender(),
        [weakPreparation](const base::Notification&) {
            if (auto changed = weakPreparation.lock()) {
                changed->stale = true;
            }
        });
    // The show's record as it is now, shared rather than copied: a record of many slides takes
    // the main thread long to copy, and the composition copies it itself only if it changes
    // while the worker still reads it.
    auto current = owner->sharedState();
    std::weak_ptr<PlaybackManager> weak = weak_from_this();
    base::MainQueue* queue = services_.frameSources.mainQueue;
    // The preparation outlives its worker: whoever lets go of it joins the worker first.
    preparation->worker = std::thread([job = preparation.get(), weakPreparation,
                                       current = std::move(current), weak, queue]() mutable {
        base::setCurrentThreadName("ShowPreparation");
        auto result = prepareShow(current.get(), *job->state, job->composition, job->cancelled);
        // Let go of before the show is adopted, so that adopting it changes the record in
        // place.
        current = {};
        if (!result) {
            return;
        }
        job->result = std::move(result);
        queue->post([weak, weakPreparation] {
            const auto self = weak.lock();
            auto prepared = weakPreparation.lock();
            if (self && prepared) {
                self->finishPreparedApplying(std::move(prepared));
            }
        });
    });
    preparation_ = std::move(preparation);
}

void PlaybackManager::finishPreparedApplying(std::shared_ptr<Preparation> preparation) {
    if (preparation_ != preparation) {
        return;
    }
    preparation_.reset();
    preparation->worker.join();
    preparation->compositionObserver = {};
    const bool fits = preparation->result && !preparation->stale &&
                      composition() == preparation->composition.lock();
    applyAtOnce(*preparation->state, false, fits ? &*preparation->result : nullptr);
    if (preparation->result) {
        // Show objects prepared but not adopted go on the main thread, which alone may hear of
        // their going; what is left is records.
        preparation->result->slides.clear();
        preparation->result->items.reset();
    }
    releaseAside(std::move(preparation));
    // The copies the show went through are freed now; their pages go back to the system.
    base::returnFreedMemorySoon();
    applyWaiting();
}

void PlaybackManager::releaseAside(std::shared_ptr<const void> held) {
    if (services_.releaseAside) {
        services_.releaseAside(std::move(held));
    } else {
        asideRelease_.drop(std::move(held));
    }
}

void PlaybackManager::applyWaiting() {
    // A state carrying another large show stops the turn; what follows it waits for that one.
    while (!preparation_ && !waiting_.empty()) {
        auto next = std::move(waiting_.front());
        waiting_.pop_front();
        if (auto* s = std::get_if<std::shared_ptr<const state::GScreenState>>(&next)) {
            // Stored when it came.
            const auto& waiting = **s;
            applyState(waiting, std::move(*s), false);
        } else {
            makeLocalChange(*this, std::get<LocalChange>(next));
        }
    }
}

void PlaybackManager::applyPreparedAtOnce() {
    if (!preparation_ || applyingAtOnce_) {
        return;
    }
    applyingAtOnce_ = true;
    while (const auto preparation = std::move(preparation_)) {
        preparation_.reset();
        preparation->cancelled = true;
        preparation->worker.join();
        preparation->compositionObserver = {};
        applyAtOnce(*preparation->state, false, nullptr);
        applyWaiting();
    }
    applyingAtOnce_ = false;
}

void PlaybackManager::cancelPreparation() {
    if (const auto preparation = std::move(preparation_)) {
        preparation_.reset();
        preparation->cancelled = true;
        preparation->worker.join();
    }
    waiting_.clear();
}

void PlaybackManager::applyComposition(const state::GScreenState& s, PreparedShow* prepared) {
    const bool current = !s.slideNumber;
    if (!s.compstate && !s.composition) {
        if (isLoading_ && (s.trackID || s.slideNumber)) {
            loadNextMedia(true, slide(s.slideNumber, current), s.seek);
        } else {
            goToSlide(s.slideNumber, current, s.seek);
        }
        return;
    }
    // The controller's show is tried afresh, clips given up on included.
    undecodableClips_.forget();
    const auto& owner = composition();
    if (owner) {
        // Only what differs is read, so layers the state leaves as they are keep their
        // loaded media and their sources.
        model::CompositionState part;
        if (prepared) {
            part = std::move(prepared->part);
            owner->offerPreparedSlides(std::move(prepared->slides));
            owner->offerPreparedItems(std::move(prepared->items));
        } else {
            part = s.compstate
                       ? changedPart(owner->state(), *s.compstate)
                       : changedPart(owner->state(), state::compositionState(*s.composition));
        }
        if (!isEmpty(part)) {
            owner->readState(std::move(part));
        }
        owner->offerPreparedSlides({});
        owner->offerPreparedItems({});
    }
    auto target = slide(s.slideNumber, current);
    if (!target && owner && !owner->slides().empty()) {
        target = owner->slides().front();
    }
    loadNextMedia(true, std::move(target), s.seek);
    // Media at hand load within that pass without a change of the loading state, which alone
    // carries out the go-to; left waiting, it would keep the output off the slide asked for
    // and bring that slide back at some later, unrelated change of the playing state.
    if (pendingGoToSlide_ && !isLoading_) {
        updatePlayingState();
    }
}

void PlaybackManager::applyLayerPositions(const state::GScreenState& s) {
    if (!s.layers) {
        return;
    }
    const auto overlays = compositionFrameSource_->overlays();
    for (const auto& [identifier, layerState] : *s.layers) {
        if (!layerState.seek) {
            continue;
        }
        for (const auto& overlay : overlays) {
            if (overlay->layer() && overlay->layer()->identifier() == identifier) {
                overlay->seek(*layerState.seek);
                break;
            }
        }
    }
}

void PlaybackManager::applyLook(const state::GScreenState& s, const HandSettingsEdit& hand) {
    const auto change = [this](auto&& edit) {
        state::PlayerInfo info = playerInfo_;
        edit(info);
        setPlayerInfo(info);
    };
    if (s.layout) {
        change([&](state::PlayerInfo& i) { i.layout = *s.layout; });
    } else if (s.composition) {
        change([](state::PlayerInfo& i) { i.layout = state::CanvasLayout::marginBox; });
    }
    if (s.margins) {
        change([&](state::PlayerInfo& i) { i.margins = *s.margins; });
    }
    if (s.skew) {
        change([&](state::PlayerInfo& i) { i.plane = *s.skew; });
    }
    if (s.slice) {
        change([&](state::PlayerInfo& i) { i.slice = *s.slice; });
    }
    if (s.grid) {
        change([&](state::PlayerInfo& i) { i.sliceGrid = *s.grid; });
    }
    if (s.gridPos) {
        change([&](state::PlayerInfo& i) { i.sliceGridPos = *s.gridPos; });
    }
    if (hand.orientation) {
        change([&](state::PlayerInfo& i) { i.orientation = *hand.orientation; });
    }
    if (hand.fillMode) {
        change([&](state::PlayerInfo& i) { i.fillMode = *hand.fillMode; });
    }
    if (s.temp) {
        change([&](state::PlayerInfo& i) { i.temperatureShift = *s.temp; });
    }
    if (s.tint) {
        change([&](state::PlayerInfo& i) { i.tintShift = *s.tint; });
    }
    if (s.saturation) {
        change([&](state::PlayerInfo& i) { i.saturation = *s.saturation; });
    }
    if (s.brightness) {
        change([&](state::PlayerInfo& i) { i.brightness = *s.brightness; });
    }
    if (s.contrast) {
        change([&](state::PlayerInfo& i) { i.contrast = *s.contrast; });
    }
    if (s.vibrance) {
        change([&](state::PlayerInfo& i) { i.vibrance = *s.vibrance; });
    }
    if (s.videoDelay) {
        change([&](state::PlayerInfo& i) { i.videoDelay = *s.videoDelay; });
    }
    if (s.blurRadius) {
        change([&](state::PlayerInfo& i) { i.blurRadius = *s.blurRadius; });
    }
    if (s.blurType) {
        change([&](state::PlayerInfo& i) { i.blurType = blurType(*s.blurType); });
    }
    if (s.blurBorder) {
        change([&](state::PlayerInfo& i) { i.blurBorder = *s.blurBorder; });
    }
}

void PlaybackManager::applyDisplay(const state::GScreenState& s, PlaybackDisplay& display) {
    if (s.displayMode && services_.displayModes) {
        if (const auto screen = display.directDisplayID()) {
            services_.displayModes->apply(*s.displayMode, *screen);
        }
    }
    if (s.screenBrightness) {
        display.setScreenBrightness(*s.screenBrightness);
        if (display.screenBrightnessApply().value_or(false)) {
            display.setDisplayBrightness(display.isDimmed() ? 0 : *s.screenBrightness);
        }
    }
    if (s.screenBrightnessApply) {
        const auto old = display.screenBrightnessApply();
        display.setScreenBrightnessApply(*s.screenBrightnessApply);
        if (old != s.screenBrightnessApply) {
            display.updateDimming(true);
        }
    }
    if (s.autoDim) {
        display.setAutoDim(*s.autoDim);
        display.updateDimming(false);
    }
}

void PlaybackManager::runCommands(const state::GScreenState& s) {
    if (!s.run) {
        return;
    }
    for (const std::string& command : *s.run) {
        if (command == kContinueLoading) {
            services_.cleanCaches(true, false);
        } else if (command == kClearCacheAndReload) {
            services_.cleanCaches(true, true);
        }
    }
}

}  // namespace tolvane::output
