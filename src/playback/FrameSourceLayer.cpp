/*
 * Drives one layer's base frame source from the layer's settings. make() runs didMake, which makes
 * this source the base's delegate, observes the base's item changes and the layer's data changes,
 * and fills the player queue. A change to the layer clears the visibility and settings caches, may
 * replace the base when the medium key changes, and re-applies volume and rate. The base reports
 * its end through frameSourceDidReachEnd: a looping layer restarts or queues more items, and any
 * other layer is marked stoppedAtEnd_. aquireNextFrame processes the base's frame only when the
 * layer is visible and otherwise returns empty frames.
 */
#include "playback/FrameSourceLayer.h"

#include <algorithm>
#include <cmath>

#include "model/ModelNotifications.h"
#include "model/Slide.h"
#include "playback/FrameSourceAVQueue.h"
#include "playback/FrameSourceBlank.h"
#include "playback/ImageStages.h"
#include "playback/PlayerItemTag.h"

namespace tolvane::playback {
namespace {

// How many items a video base's player holds, by direction, and how far ahead (seconds) the
// queued items after the current one should reach, so loops play without a gap.
constexpr std::size_t kMinItemsForward = 3;
constexpr std::size_t kMaxItemsForward = 10;
constexpr std::size_t kItemsBackward = 1;
constexpr double kLookAhead = 15;
// Two units of the smallest timescale a seek gets.
constexpr double kSeekTolerance = 2.0 / 600;

// The enumerator's integer value multiplies the rate, so the enum's values set the sign and size
// of the base's rate.
float directionFactor(model::LayerPlaybackDirection d) {
    return static_cast<float>(static_cast<std::int64_t>(d));
}

}  // namespace

// A null base makes autoUpdateBase_ true and builds the base from the layer. When nothing can be
// built, a blank source stands in, so base_ is never null; later code dereferences it without
// checks.
FrameSourceLayer::FrameSourceLayer(std::shared_ptr<FrameSource> base,
                                   std::shared_ptr<model::Layer> layer, Services services)
    : FrameSource(*services.clock), services_(std::move(services)), layer_(std::move(layer)) {
    if (!services_.mainQueue) {
        services_.mainQueue = &base::MainQueue::shared();
    }
    autoUpdateBase_ = !base;
    if (!base && layer_ && services_.factory) {
        base = layer_->makeFrameSource(*services_.factory);
    }
    base_ = base ? std::move(base) : std::make_shared<FrameSourceBlank>(*services_.clock);
    // Records the key only for a loaded layer, so updateBaseIfNeeded replaces the base once the
    // medium loads or changes.
    if (layer_ && layer_->isLoaded()) {
        currentMediaKey_ = layer_->mediaKey();
    }
}

// When the destructor runs, no shared pointer owns this object any more, so a delegate that still
// points here has already expired.
FrameSourceLayer::~FrameSourceLayer() {
    // The base may outlive this source (a preloaded one); it must not keep a dead delegate,
    // and a base that another source has taken over keeps its new one.
    if (base_->delegate.expired()) {
        base_->delegate.reset();
    }
}

// weak_from_this works only once a shared pointer owns the object, which is why this runs from
// make() and not from the constructor.
void FrameSourceLayer::didMake() {
    base_->delegate = weak_from_this();
    observeBase();
    updateQueuedItems(false);
    observeLayer();
}

void FrameSourceLayer::observeLayer() {
    // The old observer is dropped before the early return, so a source whose layer was cleared
    // stops hearing from the old layer.
    layerObserver_ = {};
    if (!layer_) {
        return;
    }
    std::weak_ptr<FrameSourceLayer> weak = weak_from_this();
    layerObserver_ = base::NotificationCenter::defaultCenter().observe(
        std::string(model::kLayerDataDidChange), layer_->notificationSender(),
        [weak](const base::Notification&) {
            if (auto self = weak.lock()) {
                self->layerDidChange();
            }
        });
}

void FrameSourceLayer::observeBase() {
    std::weak_ptr<FrameSourceLayer> weak = weak_from_this();
    // The sender is the base's address, so setBase must call this again to follow a new base.
    itemObserver_ = services_.center->observe(std::string(kFrameSourceAVQueueChangedItem),
                                              base_.get(), [weak](const base::Notification&) {
                                                  if (auto self = weak.lock()) {
                                                      self->currentItemDidChange();
                                                  }
                                              });
}

// With no layer the direction is paused; a layer without a play setting plays forward.
model::LayerPlaybackDirection FrameSourceLayer::direction() const {
    if (!layer_) {
        return model::LayerPlaybackDirection::paused;
    }
    return layer_->state().play.value_or(model::LayerPlaybackDirection::forward);
}

// A slide's layer is visible only when it is the slide's base layer for this canvas's player.
// Another layer is visible only when its visibleOn map has a true entry for the canvas's current
// slide. The result is cached until the layer or the canvas changes.
bool FrameSourceLayer::isVisible() {
    if (isVisibleCache_) {
        return *isVisibleCache_;
    }
    bool visible = false;
    if (layer_) {
        if (auto slide = layer_->slide()) {
            visible = slide->baseLayer(canvasInfo_.playerID) == layer_;
        } else if (const auto& on = layer_->state().visibleOn; on && canvasInfo_.slideID) {
            const auto entry = on->find(*canvasInfo_.slideID);
            visible = entry != on->end() && entry->second;
        }
    }
    isVisibleCache_ = visible;
    return visible;
}

void FrameSourceLayer::updateVolume() {
    if (layer_ && isVisible()) {
        float v = layer_->state().volume.value_or(1.0f);
        // NaN counts as full volume. For example, a layer volume of 1.5 is clamped to 1, so an own
        // volume of 0.8 gives the base 0.8.
        v = std::isnan(v) ? 1.0f : std::clamp(v, 0.0f, 1.0f);
        base_->setVolume(volume() * v);
    } else {
        base_->setVolume(0);
    }
}

void FrameSourceLayer::updatePlayback() {
    const bool visible = isVisible();
    const model::LayerHiding hiding =
        layer_ ? layer_->state().hide.value_or(model::LayerHiding::rewind)
               : model::LayerHiding::rewind;
    // The base runs only while the layer is visible or its hiding is keepRunning. For example, a
    // layer rate of 2, an own rate of 0.5 and direction factor f give a base rate of f.
    if (layer_ && (visible || hiding == model::LayerHiding::keepRunning)) {
        if (stoppedAtEnd_) {
            base_->setRate(0);
        } else {
            float r = layer_->state().rate.value_or(1.0f);
            // A negative rate counts as 1 (the direction says which way); so does one that is
            // not a finite number.
            if (r < 0 || !std::isfinite(r)) {
                r = 1;
            }
            base_->setRate(rate() * r * directionFactor(direction()));
        }
    } else {
        base_->setRate(0);
    }
    // While visible after a rewind, the state is only recorded. On hiding, the source rewinds only
    // when the layer was visible, exists and hides with rewind, so it waits at its start for the
    // next showing. When visible but not yet rewound, it rewinds first.
    if (firstShown_ && visible) {
        wasVisible_ = visible;
    } else if (!visible) {
        if (!wasVisible_ || !layer_ || hiding != model::LayerHiding::rewind) {
            wasVisible_ = visible;
        } else {
            rewind(visible);
        }
    } else {
        rewind(visible);
    }
}

void FrameSourceLayer::rewind(bool visible) {
    // Backward playback starts from the end; an unknown duration falls back to 0.
    const double position =
        direction() == model::LayerPlaybackDirection::backward ? base_->duration().value_or(0) : 0;
    base_->seek(position);
    firstShown_ = true;
    wasVisible_ = visible;
}

void FrameSourceLayer::restart() {
    stoppedAtEnd_ = false;
    updateVolume();
    updatePlayback();
    needsProcessing_ = true;
    updateQueuedItems(false);
}

void FrameSourceLayer::seek(double position) {
    // restart may rewind through updatePlayback, so the requested seek comes after it and wins.
    restart();
    base_->seek(position);
}

void FrameSourceLayer::layerDidChange() {
    isVisibleCache_.reset();
    settingsCache_.reset();
    if (autoUpdateBase_) {
        updateBaseIfNeeded();
    }
    const model::LayerPlaybackDirection d = direction();
    bool resetQueue = false;
    // With no layer, every change restarts the source.
    if (d != lastDirection_ || !layer_) {
        lastDirection_ = d;
        restart();
        resetQueue = true;
    }
    if (layer_) {
        const bool loops = layer_->loops();
        if (lastIsLoop_ != loops) {
            lastIsLoop_ = loops;
            resetQueue = true;
        }
    } else if (lastIsLoop_) {
        lastIsLoop_.reset();
        resetQueue = true;
    }
    // A looping layer that had stopped at its end resumes.
    if (stoppedAtEnd_ && layer_ && layer_->loops()) {
        restart();
    }
    needsProcessing_ = true;
    updateVolume();
    updatePlayback();
    // The queue is rebuilt only after the rate is re-applied, and only when the direction or the
    // looping changed, because both decide which items are queued.
    if (resetQueue) {
        updateQueuedItems(true);
    }
}

void FrameSourceLayer::setLayer(std::shared_ptr<model::Layer> layer) {
    // The same pointer is ignored, so no restart or re-observation happens.
    if (layer == layer_) {
        return;
    }
    layer_ = std::move(layer);
    isVisibleCache_.reset();
    settingsCache_.reset();
    restart();
    observeLayer();
    layerDidChange();
}

void FrameSourceLayer::setBase(std::shared_ptr<FrameSource> base) {
    // A null base is ignored, so base_ stays non-null.
    if (!base || base == base_) {
        return;
    }
    std::shared_ptr<FrameSource> old = std::exchange(base_, std::move(base));
    // restart runs on the new base. Clearing the old base's delegate stops its end from reaching
    // this source.
    restart();
    old->delegate.reset();
    base_->delegate = weak_from_this();
    observeBase();
    updateQueuedItems(false);
}

bool FrameSourceLayer::mediumIsAtHand() const {
    return layer_ && layer_->isLoaded();
}

void FrameSourceLayer::updateBaseIfNeeded() {
    // Until the medium is loaded, the current base stays.
    if (!layer_ || !mediumIsAtHand()) {
        return;
    }
    std::optional<model::MediaKey> key = layer_->mediaKey();
    if (key == currentMediaKey_) {
        return;
    }
    currentMediaKey_ = std::move(key);
    // Silent and still, even when someone else still holds it.
    base_->setRate(0);
    base_->setVolume(0);
    setBase(makeBase(layer_));
    // A backward layer starts the new base at its end.
    if (direction() == model::LayerPlaybackDirection::backward) {
        base_->seek(base_->duration().value_or(0));
    }
    updateVolume();
    updatePlayback();
}

std::shared_ptr<FrameSource> FrameSourceLayer::makeBase(
    const std::shared_ptr<model::Layer>& layer) {
    std::shared_ptr<FrameSource> made;
    if (layer && services_.factory) {
        made = layer->makeFrameSource(*services_.factory);
    }
    // A blank source stands in when nothing is built, so setBase never receives null.
    return made ? made : std::make_shared<FrameSourceBlank>(*services_.clock);
}

std::shared_ptr<media::PlayerItem> FrameSourceLayer::nextPlayerItem(
    const std::shared_ptr<media::PlayerItem>&) {
    // Only looping layers with a factory get another item. A null result ends the queue filling in
    // updateQueuedItems.
    if (layer_ && layer_->loops() && services_.factory) {
        return layer_->makePlayerItem(*services_.factory);
    }
    return nullptr;
}

void FrameSourceLayer::updateQueuedItems(bool reset) {
    // Only bases this source built itself, and only video queue bases, are filled.
    if (!autoUpdateBase_ || !layer_) {
        return;
    }
    auto video = std::dynamic_pointer_cast<FrameSourceAVQueue>(base_);
    if (!video) {
        return;
    }
    media::QueuePlayer& player = video->player();
    // A reset keeps only the first item and notifies the observers after each removal.
    if (reset) {
        while (player.items().size() > 1) {
            player.remove(player.items().back());
            video->updateObservers();
        }
    }
    // Backward playback holds one item. Forward playback holds at least 3 items, then adds more
    // while the queued duration is under 15 s, up to 10 items.
    const bool backward = direction() == model::LayerPlaybackDirection::backward;
    const std::size_t minItems = backward ? kItemsBackward : kMinItemsForward;
    const std::size_t maxItems = backward ? kItemsBackward : kMaxItemsForward;
    auto last = [&player] { return player.items().empty() ? nullptr : player.items().back(); };
    while (player.items().size() < minItems) {
        auto item = nextPlayerItem(last());
        if (!item) {
            return;
        }
        // Each backward insert pauses the base, seeks the current item to its end (0 when its
        // duration is not finite), and then updatePlayback restores the rate.
        if (backward) {
            video->setRate(0);
        }
        if (!video->insert(item, last())) {
            return;
        }
        if (backward) {
            const auto current = player.currentItem();
            const double d = current ? knownDuration(*current) : 0;
            player.seek(std::isfinite(d) ? d : 0, kSeekTolerance, kSeekTolerance);
            updatePlayback();
        }
    }
    while (video->queuedDuration() < kLookAhead && player.items().size() < maxItems) {
        auto item = nextPlayerItem(last());
        if (!item) {
            return;
        }
        const double d = knownDuration(*item);
        // Nothing to gain from queueing a live stream or a medium of unknown length.
        if (!(d > 0) || !std::isfinite(d)) {
            return;
        }
        if (!video->insert(item, last())) {
            return;
        }
    }
}

void FrameSourceLayer::frameSourceDidReachEnd(FrameSource&) {
    baseDidChange();
}

void FrameSourceLayer::baseDidChange() {
    if (layer_ && layer_->loops()) {
        if (direction() == model::LayerPlaybackDirection::backward) {
            // The duration is read before restart, and the seek after it puts playback back at the
            // end.
            const auto d = base_->duration();
            restart();
            base_->seek(d.value_or(0));
        } else {
            // A forward loop only needs the next item queued behind the one that just ended.
            updateQueuedItems(false);
        }
        updatePlayback();
        return;
    }
    // A layer that does not loop stays stopped: updatePlayback sets the rate to 0, and the next
    // frame request is processed so the ending shows.
    stoppedAtEnd_ = true;
    updateVolume();
    updatePlayback();
    needsProcessing_ = true;
    updateQueuedItems(false);
}

void FrameSourceLayer::currentItemDidChange() {
    std::weak_ptr<FrameSourceLayer> weak = weak_from_this();
    // The work is posted rather than done inside the notification. The weak pointer skips it if
    // the source is gone by then.
    services_.mainQueue->post([weak] {
        if (auto self = weak.lock()) {
            self->updateVolume();
            self->updatePlayback();
            self->updateQueuedItems(false);
        }
    });
}

void FrameSourceLayer::setCanvasInfo(const CanvasInfo& canvas) {
    canvasInfo_ = canvas;
    isVisibleCache_.reset();
    settingsCache_.reset();
    needsProcessing_ = true;
    // The canvas's slide can change visibility, so volume and rate are re-derived.
    updateVolume();
    updatePlayback();
}

std::optional<double> FrameSourceLayer::currentTime() const {
    return base_->currentTime();
}

std::optional<double> FrameSourceLayer::duration() const {
    return base_->duration();
}

void FrameSourceLayer::setVolume(float volume) {
    // The own value is stored first, because updateVolume and updatePlayback multiply it with the
    // layer's setting.
    FrameSource::setVolume(volume);
    updateVolume();
}

void FrameSourceLayer::setRate(float rate) {
    FrameSource::setRate(rate);
    updatePlayback();
}

void FrameSourceLayer::vsync(double hostTime) {
    base_->vsync(hostTime);
}

std::optional<Frame> FrameSourceLayer::aquireNextFrame(double hostTime) {
    // What the base delivers (its end) may make the owner let go of this source.
    const auto keepAlive = shared_from_this();
    const bool endsBlank = layer_ && layer_->ending() == model::LayerEnding::showBlank;
    // With a blank ending, once the blank frame has been delivered, each later call returns an
    // empty frame without touching the base.
    if (stoppedAtEnd_ && endsBlank && endBlankShown_) {
        return Frame::empty();
    }
    const bool got = base_->acquireFrame(hostTime);
    // needsProcessing_ forces a frame after a settings or canvas change even when the base has
    // nothing new.
    if (!got && !needsProcessing_) {
        return std::nullopt;
    }
    // The first request after stopping delivers the blank frame once and marks it shown.
    if (stoppedAtEnd_ && !endBlankShown_ && endsBlank) {
        endBlankShown_ = true;
        needsProcessing_ = false;
        return Frame::empty();
    }
    endBlankShown_ = false;
    needsProcessing_ = false;
    if (!isVisible()) {
        return Frame::empty();
    }
    processor_.parentRect = canvasInfo_.rect;
    processor_.measuredRefreshRate = canvasInfo_.measuredRefreshRate;
    return processor_.processLayerFrame(base_->currentFrame, processingSettings());
}

ProcessingSettings FrameSourceLayer::processingSettings() const {
    // Built only on demand, from the layer's state (null when there is no layer) and the canvas's
    // player info.
    if (!settingsCache_) {
        settingsCache_ =
            layerProcessingSettings(layer_ ? &layer_->state() : nullptr, canvasInfo_.playerInfo);
    }
    return *settingsCache_;
}

model::LayerRect FrameSourceLayer::layerRect() const {
    if (layer_ && layer_->state().rectBox) {
        return *layer_->state().rectBox;
    }
    return model::LayerRect::defaultValue();
}

image::Rect FrameSourceLayer::layerFrame() const {
    // Only the rectBox layout is boxed; every other layout, including a missing one, fills the
    // whole canvas rect.
    if (layer_ && layer_->state().layout == model::LayerLayout::rectBox) {
        return stages::rectBoxFrame(layerRect(), canvasInfo_.rect);
    }
    return canvasInfo_.rect;
}

LayoutEditingMode FrameSourceLayer::layoutEditingMode() const {
    if (layer_) {
        // A missing layout counts as fillSpace, which gives the fill mode.
        switch (layer_->state().layout.value_or(model::LayerLayout::fillSpace)) {
            case model::LayerLayout::rectBox:
                return LayoutEditingMode::box;
            case model::LayerLayout::skewBox:
                return LayoutEditingMode::skew;
            case model::LayerLayout::fillSpace:
                break;
        }
    }
    return LayoutEditingMode::fill;
}

}  // namespace tolvane::playback
