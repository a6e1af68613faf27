// Loading the show's media one layer at a time, retrying failures up to the controller's limit.
#include <algorithm>
#include <functional>
#include <limits>

#include "base/Log.h"
#include "base/MainQueue.h"
#include "model/Composition.h"
#include "model/Layer.h"
#include "model/Slide.h"
#include "output/manager/PlaybackManager.h"
#include "playback/FrameSourceAVQueue.h"
#include "playback/FrameSourcePlayer.h"
#include "playback/FrameSourceSlideQueue.h"
#include "playback/PlaybackEnvironment.h"

namespace tolvane::output {
namespace {

bool needsMedium(const model::Layer& layer) {
    switch (layer.kind()) {
        case model::LayerKind::videoFile:
        case model::LayerKind::videoStream:
        case model::LayerKind::imageFile:
            return layer.state().media.has_value() && layer.composition() != nullptr;
        default:
            return false;
    }
}

// Pause before the n-th try again of one layer's medium: a medium that keeps failing, at once
// or quickly, costs a few tries a minute instead of a core and a log line per try.
double retryDelay(std::int64_t attempt) {
    constexpr double kFirstDelay = 0.25;
    constexpr double kLongestDelay = 30;
    double delay = kFirstDelay;
    for (std::int64_t n = 1; n < attempt && delay < kLongestDelay; ++n) {
        delay *= 2;
    }
    return std::min(delay, kLongestDelay);
}

// A stall this long after the last rebuild is a new trouble, rebuilt at once.
constexpr double kStallQuietSpan = UndecodableClips::kQuietSpan;

// The composition's overlay layers, then each slide's layers, slide after slide, until `visit`
// says to stop.
void visitLayersToLoad(const std::shared_ptr<model::Composition>& owner,
                       const std::function<bool(const std::shared_ptr<model::Layer>&)>& visit) {
    if (!owner) {
        return;
    }
    for (const auto& [id, layer] : owner->overlayLayers()) {
        if (layer && !visit(layer)) {
            return;
        }
    }
    for (const auto& slide : owner->slides()) {
        for (const auto& [id, layer] : slide->baseLayers()) {
            if (layer && !visit(layer)) {
                return;
            }
        }
    }
}

std::vector<std::shared_ptr<model::Layer>> layersToLoad(
    const std::shared_ptr<model::Composition>& owner) {
    std::vector<std::shared_ptr<model::Layer>> list;
    visitLayersToLoad(owner, [&list](const std::shared_ptr<model::Layer>& layer) {
        list.push_back(layer);
        return true;
    });
    return list;
}

}  // namespace

// One load: whether its outcome has arrived, and whether the pass that started it is still
// waiting for `load` to return (then the pass, not the outcome, goes on).
struct PlaybackManager::LoadTicket {
    bool finished = false;
    bool passWaiting = true;
};

std::vector<std::shared_ptr<model::Layer>> PlaybackManager::loadingList() const {
    return layersToLoad(composition());
}

void PlaybackManager::forEachLayerToLoad(
    const std::function<bool(const std::shared_ptr<model::Layer>&)>& visit) const {
    visitLayersToLoad(composition(), visit);
}

bool PlaybackManager::anyLayerHoldsLoadError() const {
    const auto owner = composition();
    return owner && owner->layersWithLoadError() > 0;
}

std::optional<PlaybackManager::LoadFailure> PlaybackManager::loadFailure() const {
    const auto failureOf =
        [](const std::shared_ptr<model::Layer>& layer) -> std::optional<LoadFailure> {
        if (!layer || !layer->loadError()) {
            return std::nullopt;
        }
        const auto& error = *layer->loadError();
        std::string reason = error.errorDescription();
        if (const auto underlying = error.failureReason(); underlying && !underlying->empty()) {
            reason += " " + *underlying;
        }
        // A layer without a name of its own is known by its medium.
        std::string name = layer->state().name.value_or(std::string());
        if (name.empty() && layer->mediaName()) {
            name = layer->mediaName()->rawValue;
        }
        return LoadFailure{std::move(name), std::move(reason)};
    };
    if (const auto& queue = compositionFrameSource_->base()) {
        if (const auto& slide = queue->slide()) {
            if (auto failure = failureOf(slide->baseLayer(playerID_))) {
                failure->ofCurrentSlide = true;
                return failure;
            }
        }
    }
    std::optional<LoadFailure> first;
    if (!anyLayerHoldsLoadError()) {
        return first;
    }
    forEachLayerToLoad([&](const std::shared_ptr<model::Layer>& layer) {
        first = failureOf(layer);
        return !first;
    });
    return first;
}

// Layers that load at once are taken one after another within this pass rather than by a
// pass per layer, so a show of any size loads without the stack growing; a layer that failed
// waits on the main queue for its next try, so retries never nest.
void PlaybackManager::loadNextMedia(bool resetFailures, std::shared_ptr<model::Slide> goTo,
                                    std::optional<double> seek) {
    const auto list = loadingList();
    if (resetFailures) {
        for (const auto& layer : list) {
            if (layer->loadError()) {
                layer->clearLoadFailure();
            }
        }
    }
    markUnplayableLayers(list);
    if (goTo) {
        pendingGoToSlide_ = PendingGoTo{std::move(goTo), seek};
    }
    if (loadingInfo_) {
        post(kLoadingStateDidChange);
        return;
    }
    if (retryWait_) {
        const auto waiting = std::find_if(list.begin(), list.end(),
                                          [](const auto& layer) { return !layer->isLoaded(); });
        if (waiting != list.end() && *waiting == retryWait_->layer.lock()) {
            post(kLoadingStateDidChange);
            return;
        }
        retryWait_.reset();
    }

    // Observers of the loading state hear of the first layer that loads at once; the layers
    // after it change nothing they read but the load failures, which the end of the pass
    // reports. A notice per layer would have them look through the whole show once a layer.
    bool noticed = false;
    std::size_t next = 0;
    for (;;) {
        while (next < list.size() && list[next]->isLoaded()) {
            ++next;
        }
        if (next == list.size()) {
            finishLoading();
            return;
        }
        const std::shared_ptr<model::Layer> layer = list[next];
        const auto ticket = std::make_shared<LoadTicket>();
        auto progress = startLoad(layer, ticket);
        ticket->passWaiting = false;
        if (!ticket->finished) {
            setIsLoading(true);
            loadingInfo_ = LoadingInfo{layer, std::move(progress)};
            post(kLoadingStateDidChange);
            post(kLoadingStateDidChange);
            return;
        }
        if (!layer->isLoaded()) {
            post(kLoadingStateDidChange);
            setIsLoading(true);
            return;
        }
        if (!noticed) {
            post(kLoadingStateDidChange);
            noticed = true;
        }
    }
}

void PlaybackManager::markUnplayableLayers(const std::vector<std::shared_ptr<model::Layer>>& list) {
    const auto& factory = services_.frameSources.factory;
    for (const auto& layer : list) {
        if (layer->loadError()) {
            continue;
        }
        if (auto error = factory ? factory->unplayableKind(layer->kind()) : std::nullopt) {
            layer->cannotPlayHere(std::move(*error));
        } else if (const auto key = layer->mediaKey()) {
            if (auto reason = undecodableClips_.givenUp(*key)) {
                layer->cannotPlayHere(model::MediaLoadError::failedDecode(std::move(*reason)));
            }
        }
    }
}

void PlaybackManager::markUndecodableClips(const std::shared_ptr<model::Composition>& composition) {
    for (const auto& layer : layersToLoad(composition)) {
        const auto key = layer->mediaKey();
        if (auto reason = key ? undecodableClips_.givenUp(*key) : std::nullopt) {
            layer->cannotPlayHere(model::MediaLoadError::failedDecode(std::move(*reason)));
        }
    }
}

void PlaybackManager::logLoadFailure(const model::Layer& layer,
                                     const model::MediaLoadError& error) const {
    const auto medium = layer.mediaName();
    std::string where =
        "Medium \"" + (medium ? medium->rawValue : std::string()) + "\" on output " + localName();
    const auto reason = error.failureReason();
    if (!reason || reason->empty()) {
        base::logError(base::Topic::fileTransfer, error.errorDescription(), where);
        return;
    }
    base::logError(base::Topic::fileTransfer, error.errorDescription(), where + ":", *reason);
}

std::shared_ptr<media::DownloadProgress> PlaybackManager::startLoad(
    const std::shared_ptr<model::Layer>& layer, const std::shared_ptr<LoadTicket>& ticket) {
    if (!needsMedium(*layer)) {
        layer->giveUpLoading();
        mediaLoadDidFinish(model::MediaURL{}, layer, *ticket);
        return nullptr;
    }
    std::weak_ptr<PlaybackManager> weak = weak_from_this();
    return services_.mediaLoader->load(layer, model::MediaName(*layer->state().media),
                                       layer->kind(), environment(),
                                       [weak, layer, ticket](const model::MediaLoadResult& result) {
                                           if (auto self = weak.lock()) {
                                               self->mediaLoadDidFinish(result, layer, *ticket);
                                           }
                                       });
}

void PlaybackManager::mediaLoadDidFinish(const model::MediaLoadResult& result,
                                         const std::shared_ptr<model::Layer>& layer,
                                         LoadTicket& ticket) {
    if (const auto* error = std::get_if<model::MediaLoadError>(&result)) {
        logLoadFailure(*layer, *error);
        const std::int64_t limit = environment().transferRetries();
        const bool giveUp =
            limit >= 0 ? retry_ >= limit : retry_ >= std::numeric_limits<std::int64_t>::max() - 1;
        if (giveUp) {
            layer->giveUpLoading();
            retry_ = 0;
        } else {
            ++retry_;
            scheduleRetry(layer);
        }
    } else {
        retry_ = 0;
        notePreloadNeed(*layer);
    }
    ticket.finished = true;
    loadingInfo_.reset();
    // A load that finished while its pass waited is reported by that pass.
    if (!ticket.passWaiting) {
        post(kLoadingStateDidChange);
        loadNextMedia(false, nullptr, std::nullopt);
    }
}

void PlaybackManager::notePreloadNeed(const model::Layer& layer) {
    if (preloadsMissing_ || !layer.slide()) {
        return;
    }
    const auto& queue = compositionFrameSource_->base();
    const auto key = layer.mediaKey();
    if (queue && key && !queue->hasReadyBaseFor(*key)) {
        preloadsMissing_ = true;
    }
}

void PlaybackManager::scheduleRetry(const std::shared_ptr<model::Layer>& layer) {
    const std::uint64_t generation = ++retryGeneration_;
    retryWait_ = RetryWait{layer, generation};
    std::weak_ptr<PlaybackManager> weak = weak_from_this();
    services_.frameSources.mainQueue->postAfter(retryDelay(retry_), [weak, generation] {
        auto self = weak.lock();
        if (self && self->retryWait_ && self->retryWait_->generation == generation) {
            self->retryWait_.reset();
            self->loadNextMedia(false, nullptr, std::nullopt);
        }
    });
}

void PlaybackManager::pipelineStalled(const playback::PipelineStall* stall) {
    if (!stall || !stall->key) {
        resetAfterStall();
        return;
    }
    const auto list = loadingList();
    std::vector<std::shared_ptr<model::Layer>> playing;
    for (const auto& layer : list) {
        if (layer->mediaKey() == stall->key) {
            playing.push_back(layer);
        }
    }
    const std::string reason = std::string(model::kUndecodableClip) + ": " + stall->reason;
    if (playing.empty() ||
        !undecodableClips_.noteStall(*stall->key, reason, services_.frameSources.clock->now())) {
        resetAfterStall();
        return;
    }
    // Logged here: the layers are gone by the time a notification of them would be read.
    const auto error = model::MediaLoadError::failedDecode(reason);
    for (const auto& layer : playing) {
        layer->cannotPlayHere(error);
        logLoadFailure(*layer, error);
    }
    // Without the clip nothing stalls any more: the rebuild need not wait.
    stallStreak_ = 0;
    lastStallReset_ = services_.frameSources.clock->now();
    reset();
}

void PlaybackManager::keepsLosingPictures(const playback::PipelineStall* losing) {
    if (!losing || !losing->key) {
        return;
    }
    std::vector<std::shared_ptr<model::Layer>> playing;
    for (const auto& layer : loadingList()) {
        if (layer->mediaKey() == losing->key) {
            playing.push_back(layer);
        }
    }
    // Every play of the clip, after a rebuild or a loop, finds the damage again: one line per
    // load of it is enough.
    if (playing.empty() || !undecodableClips_.noteLosingPictures(*losing->key)) {
        return;
    }
    const auto error = model::MediaLoadError::failedDecode(std::string(model::kUndecodableClip) +
                                                           ": " + losing->reason);
    for (const auto& layer : playing) {
        logLoadFailure(*layer, error);
    }
}

void PlaybackManager::resetAfterStall() {
    if (stallResetWaiting_) {
        return;
    }
    const double now = services_.frameSources.clock->now();
    if (lastStallReset_ && now - *lastStallReset_ > kStallQuietSpan) {
        stallStreak_ = 0;
    }
    const double delay = stallStreak_ == 0 ? 0 : retryDelay(stallStreak_);
    ++stallStreak_;
    if (delay == 0) {
        lastStallReset_ = now;
        reset();
        return;
    }
    stallResetWaiting_ = true;
    std::weak_ptr<PlaybackManager> weak = weak_from_this();
    services_.frameSources.mainQueue->postAfter(delay, [weak] {
        if (auto self = weak.lock()) {
            self->stallResetWaiting_ = false;
            self->lastStallReset_ = self->services_.frameSources.clock->now();
            self->reset();
        }
    });
}

void PlaybackManager::finishLoading() {
    setIsLoading(false);
    const auto source = compositionFrameSource_;
    if (const auto& queue = source->base()) {
        queue->updateBaseIfNeeded();
        // Media that arrived since the slide list was taken get their ready bases now, so a
        // slide change never has to open a medium.
        if (preloadsMissing_) {
            queue->updatePreloadedBases();
        }
    }
    preloadsMissing_ = false;
    const auto overlays = source->overlays();
    for (const auto& overlay : overlays) {
        overlay->updateBaseIfNeeded();
    }
    post(kLoadingStateDidChange);
}

}  // namespace tolvane::output
