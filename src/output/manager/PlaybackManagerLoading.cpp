// Loading the show's media one layer at a time, retrying failures up to the controller's limit.
#include <limits>

#include "base/Log.h"
#include "base/MainQueue.h"
#include "model/Composition.h"
#include "model/Layer.h"
#include "model/Slide.h"
#include "output/manager/PlaybackManager.h"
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

}  // namespace

// One load: whether its outcome has arrived, and whether the pass that started it is still
// waiting for `load` to return (then the pass, not the outcome, goes on).
struct PlaybackManager::LoadTicket {
    bool finished = false;
    bool passWaiting = true;
};

std::vector<std::shared_ptr<model::Layer>> PlaybackManager::loadingList() const {
    std::vector<std::shared_ptr<model::Layer>> list;
    const auto& owner = composition();
    if (!owner) {
        return list;
    }
    for (const auto& [id, layer] : owner->overlayLayers()) {
        if (layer) {
            list.push_back(layer);
        }
    }
    for (const auto& slide : owner->slides()) {
        for (const auto& [id, layer] : slide->baseLayers()) {
            if (layer) {
                list.push_back(layer);
            }
        }
    }
    return list;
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
    for (const auto& layer : loadingList()) {
        if (auto failure = failureOf(layer)) {
            return failure;
        }
    }
    return std::nullopt;
}

// Layers that load at once are taken one after another within this pass rather than by a
// pass per layer, so a show of any size loads without the stack growing; a layer that failed
// at once and is to be tried again gets its next pass from the main queue.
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
    if (goTo) {
        pendingGoToSlide_ = PendingGoTo{std::move(goTo), seek};
    }
    if (loadingInfo_ || retryPassPosted_) {
        post(kLoadingStateDidChange);
        return;
    }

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
        post(kLoadingStateDidChange);
        if (!layer->isLoaded()) {
            setIsLoading(true);
            postRetryPass();
            return;
        }
    }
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
        base::logError(base::Topic::fileTransfer, error->errorDescription());
        const std::int64_t limit = environment().transferRetries();
        const bool giveUp =
            limit >= 0 ? retry_ >= limit : retry_ >= std::numeric_limits<std::int64_t>::max() - 1;
        if (giveUp) {
            layer->giveUpLoading();
            retry_ = 0;
        } else {
            ++retry_;
        }
    } else {
        retry_ = 0;
        notePreloadNeed(*layer);
    }
    ticket.finished = true;
    loadingInfo_.reset();
    post(kLoadingStateDidChange);
    if (!ticket.passWaiting) {
        loadNextMedia(false, nullptr, std::nullopt);
    }
}

void PlaybackManager::notePreloadNeed(const model::Layer& layer) {
    if (preloadsMissing_ || !layer.slide()) {
        return;
    }
    const auto& queue = compositionFrameSource_->base();
    const auto key = layer.mediaKey();
    if (queue && key && !queue->preloadedBaseByMedia().contains(*key)) {
        preloadsMissing_ = true;
    }
}

void PlaybackManager::postRetryPass() {
    retryPassPosted_ = true;
    std::weak_ptr<PlaybackManager> weak = weak_from_this();
    services_.frameSources.mainQueue->post([weak] {
        if (auto self = weak.lock()) {
            self->retryPassPosted_ = false;
            self->loadNextMedia(false, nullptr, std::nullopt);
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
