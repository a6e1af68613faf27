/*
 * Runs one output's player view. It binds a playback manager to the scene view and pulls a frame
 * from the manager's frame-source tree at each v-sync. It tracks whether the output is expecting,
 * playing or stalled, and that state drives the overlays, dimming and resume countdown. vsync()
 * calls updateFrame(), which moves playbackState_, stallingDate_ and lastShownSlide_ and ends in
 * updateDiagnostics(). Notifications from the manager, the current slide and the defaults set
 * forceUpdate_ or refresh the overlays between v-syncs. The controller has to live in a
 * shared_ptr, since its callbacks reach it through weak_from_this().
 */
#include "output/view/PlaybackViewController.h"

#include <cmath>
#include <optional>

#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "base/coding/RawEnum.h"
#include "media/container/MediaContainer.h"
#include "model/Composition.h"
#include "model/Layer.h"
#include "model/Slide.h"
#include "output/brightness/ScreenBrightnessDevices.h"
#include "output/manager/PlaybackManager.h"
#include "output/manager/PlaybackServing.h"
#include "playback/FrameSourceBlank.h"
#include "playback/FrameSourcePlayer.h"
#include "playback/FrameSourceSlideQueue.h"
#include "playback/PlaybackEnvironment.h"
#include "state/PlaybackPersistance.h"

namespace tolvane::output {

namespace {

// A layer without a kind counts as blank.
bool isNdiLayer(const std::shared_ptr<model::Layer>& layer) {
    // A null layer is not NDI, so a slide without a base layer for this player counts as non-NDI
    // in updateFrame's picture-clearing rule.
    return layer && layer->kind() == model::LayerKind::videoNDI;
}

// The notice area while no controller holds the output: what of remote control could not open
// its ports and why, over the hint about the player's own options. Controllers still reach a
// player whose node runs, so a lost HTTP port alone does not make remote control unavailable.
std::string optionsHint(const PlaybackServing* serving) {
    if (serving && serving->remoteControlFailure()) {
        // With a node running, the failure is only the HTTP server's. For failure text "port busy"
        // the result is the heading, "port busy", a newline and then the options hint.
        const char* heading =
            serving->hasNode() ? "HTTP server unavailable:\n" : "Remote control unavailable:\n";
        return heading + *serving->remoteControlFailure() + "\n" + std::string(kOptionsHint);
    }
    return std::string(kOptionsHint);
}

// A side of the drawable in whole pixels, truncated; none for a side that cannot be drawn
// into (zero, subnormal, negative, infinite or not a number). A side under one pixel counts
// as 0 pixels, not as no side.
std::optional<std::int64_t> pixelCount(double value) {
    // isnormal already rejects zero, subnormals, infinities and NaN, and the sign test drops
    // negative normals. A side of 1920.7 gives 1920 and one of 0.4 gives 0.
    if (!std::isnormal(value) || value < 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

}  // namespace

std::shared_ptr<PlaybackViewController> PlaybackViewController::make(Services services) {
    // weak_from_this() yields an empty pointer in an object that no shared_ptr owns, and the
    // observers, the brightness search and the manager link all use it.
    return std::shared_ptr<PlaybackViewController>(new PlaybackViewController(std::move(services)));
}

PlaybackViewController::PlaybackViewController(Services services)
    : services_(std::move(services)),
      sceneView_(std::move(services_.sceneView)),
      dimming_(services_.dimming ? std::move(services_.dimming)
                                 : std::make_unique<ScreenDimming>()) {
    // Absent services are filled once with the shared ones, so later code uses services_.clock,
    // services_.center and services_.mediaContainer without checking them.
    if (!services_.clock) {
        services_.clock = &base::MonotonicClock::shared();
    }
    if (!services_.center) {
        services_.center = &base::NotificationCenter::defaultCenter();
    }
    if (!services_.mediaContainer) {
        services_.mediaContainer = [] {
            return std::shared_ptr<model::MediaContainerServices>(media::MediaContainer::shared());
        };
    }
    auto& store = services_.store ? *services_.store : state::PlaybackPersistance::shared();
    resume_ = std::make_unique<ResumeCountdown>(
        store, *services_.clock,
        [this](const state::GScreenState& stored, const std::string& localName) {
            if (auto* serving = server()) {
                serving->receiveState(stored, localName, false);
            }
        });
}

PlaybackViewController::~PlaybackViewController() {
    // The manager is not told: its weak reference to this display empties by itself.
    if (playbackManager_) {
        if (auto* serving = server()) {
            serving->removePlaybackManager(playbackManager_->localName());
        }
    }
}

double PlaybackViewController::now() const {
    return services_.clock->now();
}

PlaybackServing* PlaybackViewController::server() const {
    // Null when no server was injected and none is current; every caller here checks before use.
    return services_.server ? services_.server : PlaybackServing::current();
}

void PlaybackViewController::viewDidLoad() {
    views_.errorViewHidden = true;
    views_.resumingViewHidden = true;
    // There is no local name yet, so this cancels any countdown. setPlaybackManager below
    // schedules it again with the manager's local name, counting 5 plus 1 seconds from then.
    resume_->scheduleResume(ResumeCountdown::standardDelay, std::nullopt);
    // Linux has no hidden applications: the player is always active.
    dimming_->isActive = true;
    // Starts the lookup of the screen's brightness device before the first dimming update; its
    // result arrives later through the search callback.
    screenDidChange();
    dimming_->updateDimming(false);
    if (services_.makeManager) {
        // The new manager takes the lowest tag the server reports free, or 0 without a server.
        const int tag = server() ? server()->lowestFreeTag() : 0;
        setPlaybackManager(services_.makeManager(tag));
    }
    std::weak_ptr<PlaybackViewController> weak = weak_from_this();
    // Both defaults notifications share this handler. Each observer keeps only a weak pointer, so
    // a notification after the controller is gone does nothing.
    const auto onDefaults = [weak](const base::Notification&) {
        if (auto self = weak.lock()) {
            self->updateForUserDefaults();
        }
    };
    defaultsObserver_ = services_.center->observe(
        std::string(base::UserDefaults::didChangeNotification), nullptr, onDefaults);
    playbackDefaultsObserver_ = services_.center->observe(
        std::string(playback::kPlaybackDefaultsDidChange), nullptr, onDefaults);
    lockedStateObserver_ = services_.center->observe(std::string(kLockedStateDidChange), nullptr,
                                                     [weak](const base::Notification&) {
                                                         if (auto self = weak.lock()) {
                                                             self->updateOptionsAndLockView();
                                                         }
                                                     });
    // The server switches its node on the same setting after this view heard of it, so what
    // depends on the node is read again once the server says it is done.
    remoteControlObserver_ = services_.center->observe(std::string(kRemoteControlDidChange),
                                                       nullptr, [weak](const base::Notification&) {
                                                           if (auto self = weak.lock()) {
                                                               self->updateForUserDefaults();
                                                               self->updateOptionsAndLockView();
                                                           }
                                                       });
    overlays_.setIdentificationVisible(server() && server()->hasNode());
    // Makes the next v-sync run updateFrame even while the manager is paused or loading.
    forceUpdate_ = true;
    // Applies the manager's current loading state now instead of waiting for its next loading
    // notification.
    loadingStateDidChange();
    updateOptionsAndLockView();
    updateStateViews();
}

void PlaybackViewController::updateOptionsAndLockView() {
    auto* serving = server();
    overlays_.setOptionsHint(optionsHint(serving));
    // The options hint is set even without a server or manager. Only the controller notice needs
    // both, and it is cleared otherwise.
    if (!serving || !playbackManager_) {
        overlays_.setControllerNotice({});
        return;
    }
    overlays_.setControllerNotice(controllerNotice(
        serving->hasSubscribers(), serving->controllerLinks(), playbackManager_->localName()));
}

void PlaybackViewController::viewWillAppear() {
    if (playbackManager_) {
        overlays_.setIdentificationText(playbackManager_->nodeName());
    }
}

void PlaybackViewController::updateForUserDefaults() {
    overlays_.setIdentificationVisible(server() && server()->hasNode());
    forceUpdate_ = true;
    if (ScreenBrightness* display = dimming_->display()) {
        display->setWindowed(isWindowedMode());
    }
}

void PlaybackViewController::screenDidChange() {
    std::optional<ScreenName> screen = services_.screen ? services_.screen() : std::nullopt;
    // Without a brightness service nothing is looked up, and an unchanged screen keeps its current
    // device and search.
    if (!services_.brightness || screen == brightnessScreen_) {
        return;
    }
    brightnessScreen_ = screen;
    // Each search gets a new number, and a result is used only while its number is still the
    // latest. After a move from screen A (search 1) to B (search 2), A's late device is dropped. A
    // move to no screen also bumps the number, so a pending result is discarded.
    const std::uint64_t search = ++brightnessSearches_;
    dimming_->setDisplay(nullptr);
    if (!screen) {
        return;
    }
    std::weak_ptr<PlaybackViewController> weak = weak_from_this();
    services_.brightness->find(*screen, isWindowedMode(),
                               [weak, search](std::unique_ptr<ScreenBrightness> display) {
                                   auto self = weak.lock();
                                   if (self && self->brightnessSearches_ == search) {
                                       self->dimming_->setDisplay(std::move(display));
                                   }
                               });
}

void PlaybackViewController::didRefresh(double measuredRefreshRate) {
    // The countdown advances at every refresh with the clock's time, and the controller's resuming
    // flag follows its view.
    measuredRefreshRate_ = measuredRefreshRate;
    resume_->checkResume(now());
    views_.resumingViewHidden = resume_->view().isHidden();
}

void PlaybackViewController::setPlaybackManager(std::shared_ptr<PlaybackManager> manager) {
    // The old manager is unregistered from the server and loses its display controller and
    // observers before the new one is wired in.
    if (playbackManager_) {
        if (auto* serving = server()) {
            serving->removePlaybackManager(playbackManager_->localName());
        }
        playbackManager_->setDisplayController({});
        managerSlideObserver_ = {};
        managerLoadingObserver_ = {};
    }
    playbackManager_ = std::move(manager);
    if (!playbackManager_) {
        return;
    }
    if (sceneView_) {
        const auto size = sceneView_->drawableSize();
        playbackManager_->setSceneRect({0, 0, size.width, size.height});
    }
    playbackManager_->setDisplayController(weak_from_this());
    std::weak_ptr<PlaybackViewController> weak = weak_from_this();
    // These observers react only to notifications whose sender is this manager.
    const void* sender = playbackManager_.get();
    managerSlideObserver_ = services_.center->observe(std::string(kManagerCurrentSlideDidChange),
                                                      sender, [weak](const base::Notification&) {
                                                          if (auto self = weak.lock()) {
                                                              self->currentSlideDidChange();
                                                          }
                                                      });
    managerLoadingObserver_ = services_.center->observe(std::string(kLoadingStateDidChange), sender,
                                                        [weak](const base::Notification&) {
                                                            if (auto self = weak.lock()) {
                                                                self->loadingStateDidChange();
                                                            }
                                                        });
    if (auto* serving = server()) {
        serving->registerPlaybackManager(playbackManager_);
    }
    // Counts down only if the store holds a state for this local name; otherwise any countdown is
    // cancelled.
    resume_->scheduleResume(ResumeCountdown::standardDelay, playbackManager_->localName());
}

std::shared_ptr<playback::FrameSourceSlideQueue> PlaybackViewController::slideQueue() const {
    if (!playbackManager_ || !playbackManager_->compositionFrameSource()) {
        return nullptr;
    }
    return playbackManager_->compositionFrameSource()->base();
}

std::shared_ptr<model::Slide> PlaybackViewController::currentSlide() const {
    const auto queue = slideQueue();
    return queue ? queue->slide() : nullptr;
}

void PlaybackViewController::vsync(double nextVSync) {
    nextVSync_ = nextVSync;
    if (!playbackManager_) {
        return;
    }
    auto& manager = *playbackManager_;
    bool runUpdate = true;
    // These checks apply only once waitingFirstFrame_ is false and the state is not expecting. A
    // paused manager is resumed here, but this refresh runs updateFrame only if forced, and
    // loading skips it the same way. All three cases renew the stalling date, so holding is never
    // taken for a stall.
    if (!waitingFirstFrame_ && playbackState_ != PlaybackState::expecting) {
        if (manager.isPaused()) {
            manager.setPaused(false);
            manager.updatePlayingState();
            resetStallingDate();
            runUpdate = forceUpdate_;
        } else if (manager.isFrozen()) {
            // The frozen picture keeps being updated; the renewed date keeps it from stalling.
            resetStallingDate();
        } else if (manager.isLoading()) {
            resetStallingDate();
            runUpdate = forceUpdate_;
        }
    }
    if (runUpdate) {
        // Each updated refresh shifts the history one bit left, and updateFrame sets the low bit
        // when it acquires a frame. So 0b101 becomes 0b1011 after a refresh with a new frame, and
        // 0b1010 after one without.
        debugVSyncRefreshes_ <<= 1;
        updateFrame();
    }
    // The tree hears of every refresh, also while loading skips the frame update.
    if (const auto& root = manager.compositionFrameSource()) {
        root->vsync(nextVSync_);
    }
}

bool PlaybackViewController::changesOnlyWhenTold() const {
    // False while anything changes with time alone: a forced update, a stalling deadline, a
    // scheduled or shown countdown, the diagnostics overlay, a missing root, loading, pausing or a
    // root that keeps time.
    if (!playbackManager_ || forceUpdate_ || stallingDate_ || resume_->resumeDate() ||
        resume_->resumeCounter() || environment().diagnosticOverlay()) {
        return false;
    }
    const auto& manager = *playbackManager_;
    const auto& root = manager.compositionFrameSource();
    if (!root || manager.isLoading() || manager.isPaused() || root->keepsTime()) {
        return false;
    }
    // Without a slide the output shows its waiting screen, which its refreshes leave as it is.
    if (!currentSlide()) {
        return true;
    }
    // With a slide, true only once a first frame was shown, the state is playing and the manager
    // is not frozen.
    return !waitingFirstFrame_ && playbackState_ == PlaybackState::playing && !manager.isFrozen();
}

void PlaybackViewController::updateFrame() {
    // Called only from vsync, which has checked playbackManager_. While the manager loads, only
    // the diagnostics are updated.
    forceUpdate_ = false;
    auto& manager = *playbackManager_;
    if (!manager.isLoading()) {
        if (sceneView_) {
            const auto size = sceneView_->drawableSize();
            manager.setSceneRect({0, 0, size.width, size.height});
        }
        const auto slide = currentSlide();
        if (!slide) {
            // No slide means the waiting screen: stalled, with an empty frame, no title and no
            // progress text.
            enterState(PlaybackState::stalled);
            // Nothing is left to stall; a slide that comes sets its own date.
            stallingDate_.reset();
            clearFrame();
            overlays_.setTitleText({});
            overlays_.setProgressLabelText(std::string());
            lastShownSlide_ = nullptr;
        } else {
            if (slide != lastShownSlide_) {
                // The old picture stays until a new frame replaces it, except on a change from NDI
                // to a non-NDI source.
                if (lastShownSlide_ && isNdiLayer(lastShownSlide_->baseLayer(manager.playerID()))) {
                    // From NDI to NDI the old picture stays until the new stream's first frame;
                    // to anything else it goes at once.
                    if (!isNdiLayer(slide->baseLayer(manager.playerID()))) {
                        clearFrame();
                    }
                }
                // Set directly rather than through enterState, so the state views are redone only
                // when the state actually changes.
                if (playbackState_ != PlaybackState::expecting) {
                    playbackState_ = PlaybackState::expecting;
                    updateStateViews();
                }
                resetStallingDate();
                overlays_.setTitleText(slide->state().name.value_or(std::string()));
                overlays_.setProgressLabelText(std::string());
            }
            const auto& root = manager.compositionFrameSource();
            // A frame acquired for the coming v-sync is shown, sets blank-content dimming from its
            // dimmed flag, switches to playing and renews the stalling date.
            if (root->acquireFrame(nextVSync_) && root->currentFrame) {
                debugVSyncRefreshes_ |= 1;
                dimming_->shouldDimScreenForBlankContent = root->currentFrame->dimmed;
                dimming_->updateDimming(false);
                if (sceneView_) {
                    sceneView_->setFrame(root->currentFrame);
                }
                lastShownSlide_ = slide;
                if (playbackState_ != PlaybackState::playing) {
                    playbackState_ = PlaybackState::playing;
                    updateStateViews();
                }
                resetStallingDate();
                waitingFirstFrame_ = false;
            }
            const bool held = manager.isFrozen() || manager.isPaused();
            // Example: a stallingDelay of 2 and a last frame at 10.0 give a date of 12.0. From
            // 12.0 on, a refresh without a frame, freeze or pause stalls and clears the picture.
            if (stallingDate_ && now() >= *stallingDate_ && !held) {
                enterState(PlaybackState::stalled);
                clearFrame();
            } else if (held) {
                resetStallingDate();
            }
        }
    }
    updateDiagnostics();
    // This ends as the current slide even without a frame, so the new-slide branch runs once per
    // slide change. loadingStateDidChange nulls it, so the slide counts as new again after
    // loading.
    lastShownSlide_ = currentSlide();
}

playback::PlaybackEnvironment& PlaybackViewController::environment() const {
    return services_.environment ? *services_.environment : playback::PlaybackEnvironment::shared();
}

void PlaybackViewController::updateDiagnostics() {
    const auto& manager = *playbackManager_;
    // The inputs are handed over as a function, so they are gathered only if updateDiagnostics
    // calls it.
    const auto values = [&] {
        DiagnosticInputs inputs;
        inputs.playbackState = std::string(playbackStateName(playbackState_));
        inputs.paused = manager.isPaused();
        inputs.frozen = manager.isFrozen();
        inputs.muted = manager.mute();
        inputs.waitingReason = manager.waitingReason();
        inputs.mediaClock = environment().mediaClock();
        inputs.hostTime = now();
        inputs.currentTrack = std::string(base::coding::rawValue(manager.currentTrackID()));
        inputs.vsyncHistory = debugVSyncRefreshes_;
        return inputs;
    };
    overlays_.updateDiagnostics(environment().diagnosticOverlay(), values,
                                manager.compositionFrameSource().get(), playbackManager_);
}

void PlaybackViewController::enterState(PlaybackState state) {
    const PlaybackState previous = playbackState_;
    playbackState_ = state;
    // By the enum's order, a move into stalled redoes the views from expecting or playing but not
    // from stalled. Any other target redoes them when it differs, and the state is stored either
    // way.
    const bool changed =
        state == PlaybackState::stalled ? previous < PlaybackState::stalled : previous != state;
    if (changed) {
        updateStateViews();
    }
}

void PlaybackViewController::clearFrame() {
    if (sceneView_) {
        sceneView_->setFrame(std::nullopt);
    }
}

void PlaybackViewController::resetStallingDate() {
    // The delay comes from the queue's base source, or from the shared blank source without a
    // queue. A delay of 3 at time 100 gives 103, and no delay clears the date.
    std::shared_ptr<playback::FrameSource> source;
    if (const auto queue = slideQueue()) {
        source = queue->base();
    } else {
        source = playback::FrameSourceBlank::shared();
    }
    if (source && source->stallingDelay) {
        stallingDate_ = now() + *source->stallingDelay;
    } else {
        stallingDate_.reset();
    }
}

void PlaybackViewController::updateStateViews() {
    // Without a manager the playback track is assumed. The id and blank tracks hide the scene view
    // whatever the state. Expecting leaves the view's visibility as it was, and playing shows the
    // overlay only for a failed current slide.
    const auto track =
        playbackManager_ ? playbackManager_->currentTrackID() : model::SpecialTrack::playback;
    bool blankTrack = false;
    bool idTrack = false;
    switch (track) {
        case model::SpecialTrack::id:
            views_.sceneViewHidden = true;
            overlays_.setOverlayVisible(true);
            idTrack = true;
            break;
        case model::SpecialTrack::blank:
            views_.sceneViewHidden = true;
            overlays_.setOverlayVisible(false);
            blankTrack = true;
            break;
        case model::SpecialTrack::playback:
            switch (playbackState_) {
                case PlaybackState::expecting:
                    // The last picture stays up until the next slide's first frame.
                    overlays_.setOverlayVisible(false);
                    break;
                case PlaybackState::playing:
                    views_.sceneViewHidden = false;
                    overlays_.setOverlayVisible(currentSlideFailed_);
                    break;
                case PlaybackState::stalled:
                    views_.sceneViewHidden = true;
                    overlays_.setOverlayVisible(true);
                    break;
            }
            break;
    }
    dimming_->shouldDimScreenForBlankTrack = blankTrack;
    dimming_->updateDimming(false);
    dimming_->shouldPreventDimScreenForIDTrack = idTrack;
    dimming_->updateDimming(false);
}

void PlaybackViewController::loadingStateDidChange() {
    if (!playbackManager_) {
        return;
    }
    if (!playbackManager_->isLoading()) {
        overlays_.hideLoading();
        updateLoadError();
        return;
    }
    // While loading, the output is stalled and blank. The progress gets the loading layer's name:
    // empty for an unnamed layer, none without a layer. Nulling lastShownSlide_ makes the next
    // update treat the slide as new.
    enterState(PlaybackState::stalled);
    clearFrame();
    const auto& info = playbackManager_->loadingInfo();
    std::optional<std::string> layerName;
    if (info && info->layer) {
        layerName = info->layer->state().name.value_or(std::string());
    }
    overlays_.showLoading(info ? info->progress : nullptr, std::move(layerName));
    lastShownSlide_ = nullptr;
}

void PlaybackViewController::updateLoadError() {
    const auto failure = playbackManager_ ? playbackManager_->loadFailure() : std::nullopt;
    std::string text;
    if (failure) {
        // A failure of layer "Intro" with reason "timeout" reads "Intro: timeout". Without a layer
        // name only the reason shows, and no failure gives empty text.
        text = failure->layerName.empty() ? failure->reason
                                          : failure->layerName + ": " + failure->reason;
    }
    overlays_.setLoadErrorText(std::move(text));
    // Only a failure of the current slide affects the playing overlay, and the state views are
    // redone only when that flag flips.
    const bool failed = failure && failure->ofCurrentSlide;
    if (failed != currentSlideFailed_) {
        currentSlideFailed_ = failed;
        updateStateViews();
    }
}

void PlaybackViewController::currentSlideDidChange() {
    updateLoadError();
    updateStateViews();
    forceUpdate_ = true;
    // The previous slide's observer is dropped first. The new one forces an update at the next
    // v-sync whenever the current slide's state changes.
    currentSlideObserver_ = {};
    if (const auto slide = currentSlide()) {
        std::weak_ptr<PlaybackViewController> weak = weak_from_this();
        currentSlideObserver_ = services_.center->observe(std::string(model::kStateDidChange),
                                                          slide->notificationSender(),
                                                          [weak](const base::Notification&) {
                                                              if (auto self = weak.lock()) {
                                                                  self->forceUpdate_ = true;
                                                              }
                                                          });
    }
}

void PlaybackViewController::controllerStateWillApply() {
    // A controller's state cancels the pending or shown resume countdown.
    resume_->controllerStateDidArrive();
}

void PlaybackViewController::stateWillApply() {
    if (stateNews_) {
        stateNews_();
    }
}

void PlaybackViewController::goToNextSlide() {
    if (!playbackManager_) {
        return;
    }
    // Behind a show being prepared the click takes its turn: it moves on from the slide shown
    // then, in the show shown then.
    playbackManager_->changeLocally({.toNextSlide = true});
}

std::vector<std::int64_t> PlaybackViewController::renderingSize() const {
    if (!sceneView_) {
        return {};
    }
    const auto size = sceneView_->drawableSize();
    // Both sides must be drawable: 1920.0 by 0.0 gives an empty result, while 1920.0 by 0.5 gives
    // {1920, 0}.
    const auto width = pixelCount(size.width);
    const auto height = pixelCount(size.height);
    if (!width || !height) {
        return {};
    }
    return {*width, *height};
}

std::uint64_t PlaybackViewController::presentedFrames() const {
    return sceneView_ ? sceneView_->presentedFrames() : 0;
}

std::uint64_t PlaybackViewController::missedRefreshes() const {
    return sceneView_ ? sceneView_->missedRefreshes() : 0;
}

std::optional<std::string> PlaybackViewController::renderStack() const {
    return sceneView_ ? sceneView_->renderStack() : std::nullopt;
}

bool PlaybackViewController::isWindowedMode() const {
    return services_.windowedPlayerMode
               ? services_.windowedPlayerMode()
               : (services_.defaults ? *services_.defaults : base::UserDefaults::standard())
                     .boolForKey("WindowedPlayerMode");
}

std::optional<ScreenName> PlaybackViewController::directDisplayID() const {
    // A direct display exists only outside windowed mode and with a screen service.
    if (isWindowedMode() || !services_.screen) {
        return std::nullopt;
    }
    return services_.screen();
}

std::optional<double> PlaybackViewController::screenBrightness() const {
    return dimming_->screenBrightness();
}

void PlaybackViewController::setScreenBrightness(std::optional<double> brightness) {
    // A missing value leaves the brightness unchanged; the apply and auto-dim setters below do the
    // same.
    if (brightness) {
        dimming_->setScreenBrightness(*brightness);
    }
}

std::optional<bool> PlaybackViewController::screenBrightnessApply() const {
    return dimming_->screenBrightnessApply();
}

void PlaybackViewController::setScreenBrightnessApply(std::optional<bool> apply) {
    if (apply) {
        dimming_->setScreenBrightnessApply(*apply);
    }
}

std::optional<bool> PlaybackViewController::autoDim() const {
    return dimming_->autoDim();
}

void PlaybackViewController::setAutoDim(std::optional<bool> autoDim) {
    if (autoDim) {
        dimming_->setAutoDim(*autoDim);
    }
}

bool PlaybackViewController::isDimmed() const {
    return dimming_->isDimmed();
}

void PlaybackViewController::setDisplayBrightness(double brightness) {
    dimming_->setDisplayBrightness(brightness);
}

void PlaybackViewController::updateDimming(bool force) {
    dimming_->updateDimming(force);
}

}  // namespace tolvane::output
