// The output's fields, its canvas, its playing state, its slides and its rebuilds.
#include "output/manager/PlaybackManager.h"

#include <cmath>

#include "base/Log.h"
#include "base/MainQueue.h"
#include "base/MallocArenas.h"
#include "media/container/MediaContainer.h"
#include "model/Composition.h"
#include "model/Layer.h"
#include "model/ModelNotifications.h"
#include "model/Slide.h"
#include "output/manager/PlaybackServing.h"
#include "output/manager/PlayedPictures.h"
#include "playback/FrameSourceAVQueue.h"
#include "playback/FrameSourceBlank.h"
#include "playback/FrameSourcePlayer.h"
#include "playback/FrameSourceSlideQueue.h"
#include "playback/MediaFrameSourceFactory.h"
#include "playback/PlaybackEnvironment.h"

namespace tolvane::output {
namespace {

// A show this large leaves megabytes of freed records behind when it is replaced; the freed
// pages are given back to the system then. Smaller shows come and go too often for that.
constexpr std::size_t kLargeShowItems = 1000;

// A single factory, made on first use, is shared by every manager whose services bring none.
const std::shared_ptr<model::FrameSourceFactory>& programFrameSourceFactory() {
    static const std::shared_ptr<model::FrameSourceFactory> factory =
        std::make_shared<playback::MediaFrameSourceFactory>();
    return factory;
}

// Only empty members are filled. A service the caller gave is kept as given.
PlaybackManagerServices completed(PlaybackManagerServices services) {
    if (!services.frameSources.factory) {
        services.frameSources.factory = programFrameSourceFactory();
    }
    if (!services.frameSources.mainQueue) {
        services.frameSources.mainQueue = &base::MainQueue::shared();
    }
    if (!services.mediaLoader) {
        services.mediaLoader = std::make_shared<ContainerMediaLoader>();
    }
    if (!services.cleanCaches) {
        services.cleanCaches = [](bool notify, bool includingPersistent) {
            media::MediaContainer::cleanCaches(notify, includingPersistent);
        };
    }
    if (!services.processMediaContainer) {
        services.processMediaContainer = [] {
            return std::shared_ptr<model::MediaContainerServices>(media::MediaContainer::shared());
        };
    }
    services.report = services.report.completed();
    return services;
}

void tellPlaybackServer() {
    if (PlaybackServing* server = PlaybackServing::current()) {
        server->playbackStateDidChange();
    }
}

}  // namespace

std::shared_ptr<PlaybackManager> PlaybackManager::make(
    std::shared_ptr<model::Composition> composition, int tag, PlaybackManagerServices services) {
    // The constructor is private, so new is used rather than make_shared. start runs only after
    // the shared pointer owns the manager, because it calls weak_from_this for its observers.
    std::shared_ptr<PlaybackManager> manager(new PlaybackManager(tag, std::move(services)));
    manager->start(std::move(composition));
    return manager;
}

PlaybackManager::PlaybackManager(int tag, PlaybackManagerServices services)
    : tag_(tag), services_(completed(std::move(services))) {}

// First drops a preparation in progress and what waits behind it, then removes this output from
// the picture memory planner's accounting.
PlaybackManager::~PlaybackManager() {
    cancelPreparation();
    media::PictureMemoryPlanner::shared().removeOutput(this);
}

void PlaybackManager::reportPlayedPictures() {
    // With no tree, the composition is not read and the planner is given null for it.
    media::PictureMemoryPlanner::shared().setOutput(
        this, playedPictures(compositionFrameSource_ ? composition().get() : nullptr, sceneRect_));
}

void PlaybackManager::start(std::shared_ptr<model::Composition> composition) {
    // In this first call the tree does not exist yet, so the canvas it is built with carries no
    // slide identifier.
    compositionFrameSource_ = playback::FrameSourcePlayer::make(
        std::move(composition), canvasInfo(), services_.frameSources);
    applyVolumeRule();
    reportPlayedPictures();

    auto& center = base::NotificationCenter::defaultCenter();
    std::weak_ptr<PlaybackManager> weak = weak_from_this();
    // Each observer captures only a weak pointer, so a notification arriving after the manager is
    // gone does nothing.
    pipelineStallObserver_ = center.observe(
        std::string(playback::kFrameSourceAVQueuePipelineStalled), nullptr,
        services_.frameSources.mainQueue, [weak](const base::Notification& n) {
            if (auto self = weak.lock()) {
                base::trace(kPipelineStalledLine);
                self->pipelineStalled(std::any_cast<playback::PipelineStall>(&n.userInfo));
            }
        });
    losingPicturesObserver_ = center.observe(
        std::string(playback::kFrameSourceAVQueueKeepsLosingPictures), nullptr,
        services_.frameSources.mainQueue, [weak](const base::Notification& n) {
            if (auto self = weak.lock()) {
                self->keepsLosingPictures(std::any_cast<playback::PipelineStall>(&n.userInfo));
            }
        });
    // Found while a tree is being built, before it is this output's: looked for on the next
    // turn, among this output's own layers only (the layer itself may be gone by then).
    undecodableMediumObserver_ =
        center.observe(std::string(model::kLayerMediumCannotBeDecoded), nullptr,
                       services_.frameSources.mainQueue, [weak](const base::Notification& n) {
                           const auto self = weak.lock();
                           if (!self) {
                               return;
                           }
                           // The notification's object is matched against each loading layer's
                           // sender. A layer that holds no load error is passed over.
                           for (const auto& layer : self->loadingList()) {
                               if (layer->notificationSender() == n.object && layer->loadError()) {
                                   self->logLoadFailure(*layer, *layer->loadError());
                               }
                           }
                       });
    cleanedStagingAreaObserver_ =
        center.observe(std::string(model::kMediaContainerDidCleanStagingArea), nullptr,
                       services_.frameSources.mainQueue, [weak](const base::Notification&) {
                           if (auto self = weak.lock()) {
                               base::trace(kCleanedStagingAreaLine);
                               // Cleaning the staging area rebuilds the whole show through reset,
                               // which stays on the current slide.
                               self->reset();
                           }
                       });
    // The slide queue is observed before the first go-to below.
    observeSlideQueue();

    loadNextMedia(false, nullptr, std::nullopt);
    // The rate is set directly rather than through updatePlayingState, so the loading flag, which
    // starts true, does not hold it here.
    if (!isPaused_) {
        compositionFrameSource_->setRate(1);
    }
    const auto& slides = compositionFrameSource_->composition()
                             ? compositionFrameSource_->composition()->slides()
                             : std::vector<std::shared_ptr<model::Slide>>{};
    // A missing or empty show goes to no slide.
    compositionFrameSource_->goTo(slides.empty() ? nullptr : slides.front(), std::nullopt);
}

// Follows the slide queue of the current tree, so slide changes keep reaching the playback
// server and this output's observers after the tree was rebuilt.
void PlaybackManager::observeSlideQueue() {
    // Drops the observer of the previous tree's queue first. A tree without a slide queue is left
    // unobserved.
    compositionCurrentSlideObserver_ = {};
    const auto& queue = compositionFrameSource_->base();
    if (!queue) {
        return;
    }
    std::weak_ptr<PlaybackManager> weak = weak_from_this();
    compositionCurrentSlideObserver_ = base::NotificationCenter::defaultCenter().observe(
        std::string(playback::kCurrentSlideDidChange), queue.get(),
        [weak](const base::Notification&) {
            if (auto self = weak.lock()) {
                self->slideDidChange();
            }
        });
}

void PlaybackManager::slideDidChange() {
    tellPlaybackServer();
    post(kManagerCurrentSlideDidChange);
}

void PlaybackManager::post(std::string_view name) {
    base::NotificationCenter::defaultCenter().post(name, this);
}

playback::PlaybackEnvironment& PlaybackManager::environment() const {
    return services_.environment ? *services_.environment : playback::PlaybackEnvironment::shared();
}

// Example: tag 0 or below gives "Mac", tag 1 gives "Mac#2", tag 2 gives "Mac#3".
std::string PlaybackManager::localName() const {
    return tag_ < 1 ? std::string("Mac") : "Mac#" + std::to_string(std::int64_t{tag_} + 1);
}

std::string PlaybackManager::nodeName() const {
    std::string name = services_.report.computerName();
    if (tag_ >= 1) {
        name += "#" + std::to_string(std::int64_t{tag_} + 1);
    }
    return name;
}

std::optional<std::string> PlaybackManager::waitingReason() const {
    std::shared_ptr<playback::FrameSource> base;
    if (const auto& queue = compositionFrameSource_->base()) {
        base = queue->base();
    } else {
        base = playback::FrameSourceBlank::shared();
    }
    // Only a FrameSourceAVQueue has a player to ask; any other source gives none.
    const auto* video = dynamic_cast<const playback::FrameSourceAVQueue*>(base.get());
    return video ? video->player().reasonForWaitingToPlay() : std::nullopt;
}

// --- Fields with change actions

void PlaybackManager::setMute(bool mute) {
    mute_ = mute;
    applyVolumeRule();
}

void PlaybackManager::setPlayerID(std::optional<std::string> playerID) {
    // Compared before the move, which leaves the argument unusable. The canvas is pushed only when
    // the identifier really changes.
    const bool changed = playerID != playerID_;
    playerID_ = std::move(playerID);
    if (changed) {
        pushCanvas();
    }
}

void PlaybackManager::setSceneRect(const image::Rect& rect) {
    // The rect is always stored, but the canvas and the played-pictures report are redone only on
    // a change, since both depend on it.
    const bool changed = !(rect == sceneRect_);
    sceneRect_ = rect;
    if (changed) {
        pushCanvas();
        reportPlayedPictures();
    }
}

void PlaybackManager::setPlayerInfo(const state::PlayerInfo& info) {
    const bool changed = !(info == playerInfo_);
    playerInfo_ = info;
    if (changed) {
        pushCanvas();
    }
}

// Setting the same track posts nothing. A new track may change what is shown and heard, so it
// posts and reapplies the volume.
void PlaybackManager::setCurrentTrackID(model::SpecialTrack track) {
    if (track == currentTrackID_) {
        return;
    }
    currentTrackID_ = track;
    post(kManagerCurrentSlideDidChange);
    applyVolumeRule();
}

// Only a real change updates the playing state. Reaching the end of loading also tells the
// playback server and posts a slide change.
void PlaybackManager::setIsLoading(bool loading) {
    const bool changed = loading != isLoading_;
    isLoading_ = loading;
    if (!changed) {
        return;
    }
    updatePlayingState();
    if (!isLoading_) {
        tellPlaybackServer();
        post(kManagerCurrentSlideDidChange);
    }
}

void PlaybackManager::pushCanvas() {
    compositionFrameSource_->setCanvasInfo(canvasInfo());
}

void PlaybackManager::applyVolumeRule() {
    // Volume is 1 only on the playback track while unmuted; every other case gives 0.
    const bool audible = currentTrackID_ == model::SpecialTrack::playback && !mute_;
    compositionFrameSource_->setVolume(audible ? 1.0f : 0.0f);
}

// --- The tree

const std::shared_ptr<model::Composition>& PlaybackManager::composition() const {
    return compositionFrameSource_->composition();
}

void PlaybackManager::setComposition(std::shared_ptr<model::Composition> composition) {
    applyPreparedAtOnce();
    // A go-to still waiting for loading was meant for the show being replaced; carried out
    // later it would only be refused.
    if (pendingGoToSlide_ && pendingGoToSlide_->slide &&
        pendingGoToSlide_->slide->composition() != composition) {
        pendingGoToSlide_.reset();
    }
    // Measured on the old show before the tree is replaced. Freed memory is returned only after
    // that replacement.
    const bool largeShowGoes =
        compositionFrameSource_ && compositionFrameSource_->composition() &&
        compositionFrameSource_->composition()->items().size() >= kLargeShowItems;
    compositionFrameSource_ = playback::FrameSourcePlayer::make(
        std::move(composition), canvasInfo(), services_.frameSources);
    // The new tree has its own slide queue, volume and played pictures, so all three are set up
    // again.
    observeSlideQueue();
    applyVolumeRule();
    reportPlayedPictures();
    if (largeShowGoes) {
        base::returnFreedMemorySoon();
    }
}

image::Rect PlaybackManager::canvasRect() const {
    // The origin is floored and the size ceiled. Example: x 10.6 and width 99.2 give x 10 and
    // width 100.
    return {std::floor(sceneRect_.x), std::floor(sceneRect_.y), std::ceil(sceneRect_.width),
            std::ceil(sceneRect_.height)};
}

playback::CanvasInfo PlaybackManager::canvasInfo() const {
    playback::CanvasInfo canvas;
    canvas.rect = canvasRect();
    canvas.playerInfo = playerInfo_;
    canvas.playerID = playerID_;
    // Called from setComposition, this gives the slide of the tree being replaced.
    if (compositionFrameSource_) {
        if (const auto& queue = compositionFrameSource_->base(); queue && queue->slide()) {
            canvas.slideID = queue->slide()->identifier();
        }
    }
    // The layers count their delays in frames of this rate, whatever the display runs at.
    canvas.measuredRefreshRate = 60;
    return canvas;
}

void PlaybackManager::updatePlayingState() {
    // The rate drops to 0 before the pending go-to and rises to 1 only after it, so the go-to
    // happens while the tree is stopped. The pending value is taken out before the go-to, so any
    // call made during it finds none.
    const bool playing = !isLoading_ && !isPaused_ && !isFrozen_;
    if (!playing) {
        compositionFrameSource_->setRate(0);
    }
    if (pendingGoToSlide_) {
        const PendingGoTo goTo = std::move(*pendingGoToSlide_);
        pendingGoToSlide_.reset();
        compositionFrameSource_->goTo(goTo.slide, goTo.seek);
    }
    if (playing) {
        compositionFrameSource_->setRate(1);
    }
    post(kPlayingStateDidChange);
}

void PlaybackManager::reset() {
    applyPreparedAtOnce();
    // The slide is remembered by identifier, because the rebuilt show has new slide objects.
    std::optional<std::string> currentSlideID;
    if (const auto& queue = compositionFrameSource_->base(); queue && queue->slide()) {
        currentSlideID = queue->slide()->identifier();
    }
    const auto old = composition();
    auto rebuilt =
        model::Composition::make(old ? old->mediaContainer() : services_.processMediaContainer(),
                                 nullptr, model::CompositionState{});
    if (old) {
        rebuilt->resetState(old->state());
    }
    // Before the tree is built over it, which would start the clips given up on.
    markUndecodableClips(rebuilt);
    setComposition(rebuilt);
    loadNextMedia(false, nullptr, std::nullopt);

    std::shared_ptr<model::Slide> target;
    if (currentSlideID) {
        // A missing identifier, or an item that is not a slide, leaves the target empty.
        if (const auto it = rebuilt->items().find(*currentSlideID); it != rebuilt->items().end()) {
            if (const auto* slide = std::get_if<std::shared_ptr<model::Slide>>(&it->second)) {
                target = *slide;
            }
        }
    }
    // This second pass tries media given up on again and records the target as the go-to to carry
    // out.
    loadNextMedia(true, target, std::nullopt);
    // Media at hand load within the passes above without a change of the loading state, which
    // would leave the rebuilt output on its first slide until some later change; it returns
    // to its slide now.
    if (pendingGoToSlide_ && !isLoading_) {
        updatePlayingState();
    }
}

void PlaybackManager::showEmptyComposition() {
    applyPreparedAtOnce();
    // The empty show is built over the process container, loaded, and then rebuilt once more by
    // reset.
    setComposition(model::Composition::make(services_.processMediaContainer(), nullptr,
                                            model::CompositionState{}));
    loadNextMedia(false, nullptr, std::nullopt);
    reset();
}

// --- Slides

std::shared_ptr<model::Slide> PlaybackManager::slideAfter(
    const std::shared_ptr<model::Slide>& slide) const {
    const auto& owner = composition();
    if (!owner || !slide) {
        return nullptr;
    }
    const auto& slides = owner->slides();
    // This is a linear search by pointer. The last slide wraps to the first, and a slide outside
    // the show gives none. Example: with three slides, the third gives the first.
    for (std::size_t i = 0; i < slides.size(); ++i) {
        if (slides[i] == slide) {
            return i + 1 < slides.size() ? slides[i + 1] : slides.front();
        }
    }
    return nullptr;
}

std::shared_ptr<model::Slide> PlaybackManager::slide(std::optional<std::int64_t> number,
                                                     bool current) const {
    const auto& owner = composition();
    const auto& queue = compositionFrameSource_->base();
    // With current set and no queue slide, the first slide is used below.
    if (current && queue && queue->slide()) {
        return queue->slide();
    }
    if (!owner) {
        return nullptr;
    }
    const auto& slides = owner->slides();
    if (slides.empty()) {
        return nullptr;
    }
    if (current) {
        return slides.front();
    }
    // Example with three slides: none or 0 gives 1, the first slide; 2 gives slides[1]; 5 gives
    // the first.
    const std::int64_t n = std::max<std::int64_t>(number.value_or(1), 1);
    if (static_cast<std::uint64_t>(n) > slides.size()) {
        return slides.front();
    }
    return slides[static_cast<std::size_t>(n - 1)];
}

void PlaybackManager::goToSlide(std::optional<std::int64_t> number, bool current,
                                std::optional<double> seek) {
    const auto target = slide(number, current);
    const auto& queue = compositionFrameSource_->base();
    if (!target) {
        // No target clears the queue's slide; without a queue, nothing is done.
        if (queue) {
            queue->goTo(nullptr, std::nullopt);
        }
        return;
    }
    // Going to the slide already shown is a no-op unless a seek is given.
    if (queue && queue->slide() == target && !seek) {
        return;
    }
    compositionFrameSource_->goTo(target, seek);
}

std::shared_ptr<model::Layer> PlaybackManager::liveLayer() const {
    const auto& queue = compositionFrameSource_->base();
    return queue ? queue->layer() : nullptr;
}

std::optional<std::int64_t> PlaybackManager::currentSlideNumber() const {
    const auto& queue = compositionFrameSource_->base();
    if (!queue || !queue->slide()) {
        return std::nullopt;
    }
    const auto owner = queue->slide()->composition();
    if (!owner) {
        return std::nullopt;
    }
    const auto index = owner->indexOfSlide(*queue->slide());
    if (!index) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*index);
}

// --- Layout boxes

playback::LayoutEditingMode PlaybackManager::layoutEditingMode() const {
    // The layout is read from the canvas the tree holds, not from playerInfo_. fillScreen gives
    // the fill mode.
    switch (compositionFrameSource_->canvasInfo().playerInfo.layout) {
        case state::CanvasLayout::marginBox:
            return playback::LayoutEditingMode::box;
        case state::CanvasLayout::skewBox:
            return playback::LayoutEditingMode::skew;
        case state::CanvasLayout::fillScreen:
            break;
    }
    return playback::LayoutEditingMode::fill;
}

image::Rect PlaybackManager::editingFrame() const {
    // The rect of the tree's content canvas, rather than canvasRect.
    return compositionFrameSource_->contentCanvasInfo().rect;
}

}  // namespace tolvane::output
