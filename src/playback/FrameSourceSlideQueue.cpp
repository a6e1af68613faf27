#include "playback/FrameSourceSlideQueue.h"

#include <algorithm>
#include <utility>

#include "model/Layer.h"
#include "model/ModelNotifications.h"
#include "model/Slide.h"
#include "model/StateObject.h"
#include "playback/FrameSourceAVQueue.h"
#include "playback/FrameSourceBlank.h"
#include "playback/PlayerItemTag.h"

namespace tolvane::playback {

std::shared_ptr<FrameSourceSlideQueue> FrameSourceSlideQueue::make(Slides slides,
                                                                   const CanvasInfo& canvas,
                                                                   Services services) {
    std::shared_ptr<model::Layer> layer;
    if (!slides.empty() && slides.front()) {
        layer = slides.front()->baseLayer(canvas.playerID);
    }
    auto queue = FrameSourceLayer::make<FrameSourceSlideQueue>(nullptr, std::move(layer), services,
                                                               std::move(slides));
    queue->setCanvasInfo(canvas);
    queue->updatePreloadedBases();
    queue->setSlide(queue->slide_);  // observes the first slide
    return queue;
}

FrameSourceSlideQueue::FrameSourceSlideQueue(std::shared_ptr<FrameSource> base,
                                             std::shared_ptr<model::Layer> layer, Services services,
                                             Slides slides)
    : FrameSourceLayer(std::move(base), std::move(layer), services),
      slides_(std::move(slides)),
      services_(std::move(services)) {
    if (!services_.mainQueue) {
        services_.mainQueue = &base::MainQueue::shared();
    }
    // Null entries would stand for nothing; the list holds slides only.
    std::erase(slides_, nullptr);
    if (!slides_.empty()) {
        slide_ = slides_.front();
    }
}

bool FrameSourceSlideQueue::contains(const std::shared_ptr<model::Slide>& slide) const {
    return slide && std::find(slides_.begin(), slides_.end(), slide) != slides_.end();
}

std::shared_ptr<model::Layer> FrameSourceSlideQueue::baseLayerOf(
    const std::shared_ptr<model::Slide>& slide) const {
    return slide ? slide->baseLayer(canvasInfo().playerID) : nullptr;
}

void FrameSourceSlideQueue::setSlide(std::shared_ptr<model::Slide> slide) {
    const bool changed = slide != slide_;
    const bool observing = static_cast<bool>(slideObserver_);
    if (!changed && observing) {
        return;
    }
    slide_ = std::move(slide);
    slideObserver_ = {};
    if (slide_) {
        std::weak_ptr<FrameSourceSlideQueue> weak =
            std::static_pointer_cast<FrameSourceSlideQueue>(shared_from_this());
        slideObserver_ = base::NotificationCenter::defaultCenter().observe(
            std::string(model::kStateDidChange), slide_->notificationSender(),
            [weak](const base::Notification&) {
                if (auto self = weak.lock()) {
                    self->slideDataDidChange();
                }
            });
    }
    if (!changed) {
        return;
    }
    updateLayer();
    base::NotificationCenter::defaultCenter().post(kCurrentSlideDidChange, this);
}

void FrameSourceSlideQueue::slideDataDidChange() {
    updateLayer();
}

void FrameSourceSlideQueue::updateLayer() {
    setLayer(baseLayerOf(slide_));
}

void FrameSourceSlideQueue::setCanvasInfo(const CanvasInfo& canvas) {
    const bool otherPlayer = canvas.playerID != canvasInfo().playerID;
    FrameSourceLayer::setCanvasInfo(canvas);
    if (otherPlayer) {
        updateLayer();
    }
}

void FrameSourceSlideQueue::setSlides(Slides slides) {
    std::erase(slides, nullptr);
    slides_ = std::move(slides);
    updateQueuedItems(true);
    if (!contains(slide_)) {
        setSlide(slides_.empty() ? nullptr : slides_.front());
    }
    updatePreloadedBases();
}

void FrameSourceSlideQueue::goTo(const std::shared_ptr<model::Slide>& slide,
                                 std::optional<double> position) {
    if (slide && contains(slide)) {
        setSlide(slide);
    } else {
        // A slide of another list is ignored, and so is the position meant for it.
        if (slide) {
            position.reset();
        }
        if (!slide_ && !slides_.empty()) {
            setSlide(slides_.front());
        }
    }
    if (position) {
        seek(*position);
    }
}

std::shared_ptr<model::Slide> FrameSourceSlideQueue::slideAfter(
    const std::shared_ptr<model::Slide>& slide) const {
    if (!slide) {
        return nullptr;
    }
    const auto it = std::find(slides_.begin(), slides_.end(), slide);
    if (it == slides_.end() || std::next(it) == slides_.end()) {
        return nullptr;
    }
    return *std::next(it);
}

std::shared_ptr<FrameSource> FrameSourceSlideQueue::makeSourceFor(
    const std::shared_ptr<model::Layer>& layer) {
    std::shared_ptr<FrameSource> made;
    if (layer && services_.factory) {
        made = layer->makeFrameSource(*services_.factory);
    }
    return made;
}

std::shared_ptr<model::Layer> FrameSourceSlideQueue::layerWithMedium(
    const model::MediaKey& key) const {
    for (const auto& slide : slides_) {
        for (const auto& [id, layer] : slide->baseLayers()) {
            if (layer && layer->mediaKey() == key) {
                return layer;
            }
        }
    }
    return nullptr;
}

void FrameSourceSlideQueue::updatePreloadedBases() {
    const auto served = keyOfWaitingLoopItem();
    std::unordered_map<model::MediaKey, std::shared_ptr<FrameSource>> table;
    for (const auto& slide : slides_) {
        for (const auto& [id, layer] : slide->baseLayers()) {
            auto key = layer ? layer->mediaKey() : std::nullopt;
            if (!key || key == served) {
                continue;
            }
            std::shared_ptr<FrameSource> source;
            if (auto kept = table.find(*key); kept != table.end()) {
                source = kept->second;
            } else if (auto old = preloadedBaseByMedia_.find(*key);
                       old != preloadedBaseByMedia_.end()) {
                source = old->second;
            } else {
                source = makeSourceFor(layer);
            }
            if (!source) {
                continue;
            }
            source->setWantsPrerolling(true);
            table[*key] = std::move(source);
        }
    }
    preloadedBaseByMedia_ = std::move(table);
    timedBasesValid_ = false;
}

void FrameSourceSlideQueue::preload(const std::shared_ptr<model::Layer>& layer) {
    auto key = layer ? layer->mediaKey() : std::nullopt;
    if (!key || preloadedBaseByMedia_.contains(*key) || key == keyOfWaitingLoopItem()) {
        return;
    }
    std::shared_ptr<FrameSource> source = makeSourceFor(layer);
    if (!source) {
        source = std::make_shared<FrameSourceBlank>(*services_.clock);
    }
    source->setWantsPrerolling(true);
    preloadedBaseByMedia_.emplace(std::move(*key), std::move(source));
    timedBasesValid_ = false;
}

bool FrameSourceSlideQueue::hasReadyBaseFor(const model::MediaKey& key) const {
    return preloadedBaseByMedia_.contains(key) || keyOfWaitingLoopItem() == key;
}

std::optional<model::MediaKey> FrameSourceSlideQueue::keyOfWaitingLoopItem() const {
    const auto video = std::dynamic_pointer_cast<FrameSourceAVQueue>(base());
    if (!video) {
        return std::nullopt;
    }
    // Items behind the current one always start at their start, forward: a player running
    // backward holds one item only.
    const auto& items = video->player().items();
    if (items.size() < 2) {
        return std::nullopt;
    }
    const PlayerItemTag* playing = playback::tagOf(*items[0]);
    const PlayerItemTag* waiting = playback::tagOf(*items[1]);
    if (!playing || !waiting || !waiting->key || playing->key != waiting->key) {
        return std::nullopt;
    }
    return waiting->key;
}

void FrameSourceSlideQueue::keepLeavingBaseAsPreload(const std::shared_ptr<model::Layer>& next) {
    const auto key = keyOfWaitingLoopItem();
    if (!key || (next && next->mediaKey() == key) || preloadedBaseByMedia_.contains(*key) ||
        !layerWithMedium(*key)) {
        return;
    }
    const auto video = std::dynamic_pointer_cast<FrameSourceAVQueue>(base());
    media::QueuePlayer& player = video->player();
    // Only the playing and the waiting item are open; the ones after have nothing to keep.
    while (player.items().size() > 2) {
        player.remove(player.items().back());
    }
    // Untagged, the item is the current slide's own medium wherever it plays next, as the
    // item of a freshly made base would be.
    const auto waiting = player.items()[1];
    std::erase_if(itemTags_, [&waiting](const ItemTag& t) { return t.item.lock() == waiting; });
    player.advanceToNextItem();
    video->updateObservers();
    // Like a freshly made base it has shown nothing yet: the picture of where it was left
    // must not stand in for its first one when it comes back.
    video->currentFrame.reset();
    video->lastUpdateDate.reset();
    // Waiting, still and silent, whoever asked for the next base.
    video->setRate(0);
    video->setVolume(0);
    video->setWantsPrerolling(true);
    servedByLoop_.reset();
    preloadedBaseByMedia_.emplace(*key, video);
    timedBasesValid_ = false;
}

void FrameSourceSlideQueue::updateQueuedItems(bool reset) {
    FrameSourceLayer::updateQueuedItems(reset);
    auto served = keyOfWaitingLoopItem();
    if (served == servedByLoop_) {
        return;
    }
    const auto lost = std::exchange(servedByLoop_, served);
    if (served && preloadedBaseByMedia_.erase(*served) > 0) {
        timedBasesValid_ = false;
    }
    if (lost) {
        // The medium no longer served gets its preloaded base back, on the next turn like any
        // replacement.
        preloadOnNextTurn(layerWithMedium(*lost));
    }
}

void FrameSourceSlideQueue::preloadOnNextTurn(std::shared_ptr<model::Layer> layer) {
    std::weak_ptr<FrameSourceSlideQueue> weak =
        std::static_pointer_cast<FrameSourceSlideQueue>(shared_from_this());
    services_.mainQueue->post([weak, layer = std::move(layer)] {
        if (auto self = weak.lock()) {
            self->preload(layer);
        }
    });
}

bool FrameSourceSlideQueue::mediumIsAtHand() const {
    if (FrameSourceLayer::mediumIsAtHand()) {
        return true;
    }
    // A layer whose record was read again counts as not loaded until its owner has found its
    // medium once more, and the base playing meanwhile is another slide's: kept, it would go on
    // under this slide's settings (looping, direction) as if it were this slide's medium. A
    // ready base was opened from the medium, so the medium is at hand.
    const auto key = layer() ? layer()->mediaKey() : std::nullopt;
    return key && preloadedBaseByMedia_.contains(*key);
}

std::shared_ptr<FrameSource> FrameSourceSlideQueue::makeBase(
    const std::shared_ptr<model::Layer>& layer) {
    keepLeavingBaseAsPreload(layer);
    if (auto key = layer ? layer->mediaKey() : std::nullopt) {
        if (auto entry = preloadedBaseByMedia_.find(*key); entry != preloadedBaseByMedia_.end()) {
            std::shared_ptr<FrameSource> ready = std::move(entry->second);
            preloadedBaseByMedia_.erase(entry);
            timedBasesValid_ = false;
            // The replacement is made on the next turn, so the base being installed now is not
            // opened twice within one change.
            preloadOnNextTurn(layer);
            return ready;
        }
    }
    std::shared_ptr<FrameSource> made = makeSourceFor(layer);
    return made ? made : std::make_shared<FrameSourceBlank>(*services_.clock);
}

void FrameSourceSlideQueue::vsync(double hostTime) {
    FrameSourceLayer::vsync(hostTime);
    for (const auto& source : timedBases()) {
        source->vsync(hostTime);
    }
}

bool FrameSourceSlideQueue::keepsTime() const {
    return FrameSourceLayer::keepsTime() ||
           std::any_of(preloadedBaseByMedia_.begin(), preloadedBaseByMedia_.end(),
                       [](const auto& entry) { return entry.second->keepsTime(); });
}

const std::vector<std::shared_ptr<FrameSource>>& FrameSourceSlideQueue::timedBases() {
    if (!timedBasesValid_) {
        timedBases_.clear();
        for (const auto& [key, source] : preloadedBaseByMedia_) {
            if (source->keepsTime()) {
                timedBases_.push_back(source);
            }
        }
        timedBasesValid_ = true;
    }
    return timedBases_;
}

FrameSourceSlideQueue::ItemTag* FrameSourceSlideQueue::tagOf(
    const std::shared_ptr<media::PlayerItem>& item) {
    std::erase_if(itemTags_, [](const ItemTag& t) { return t.item.expired(); });
    for (ItemTag& t : itemTags_) {
        if (t.item.lock() == item) {
            return &t;
        }
    }
    return nullptr;
}

std::shared_ptr<model::Slide> FrameSourceSlideQueue::slideOfItem(
    const std::shared_ptr<media::PlayerItem>& item) {
    const ItemTag* found = tagOf(item);
    return found ? found->slide.lock() : nullptr;
}

FrameSourceSlideQueue::ItemTag& FrameSourceSlideQueue::tag(
    const std::shared_ptr<media::PlayerItem>& item) {
    if (ItemTag* found = tagOf(item)) {
        return *found;
    }
    itemTags_.push_back({item, {}, {}});
    return itemTags_.back();
}

std::shared_ptr<media::PlayerItem> FrameSourceSlideQueue::nextPlayerItem(
    const std::shared_ptr<media::PlayerItem>& after) {
    if (!services_.factory) {
        return nullptr;
    }
    // The slide the item before belongs to decides what follows it: its own layer again when
    // that loops, the next slide's video when it moves on by itself, else nothing.
    std::shared_ptr<model::Slide> of = slide_;
    if (after) {
        if (const ItemTag* t = tagOf(after)) {
            if (auto tagged = t->slide.lock()) {
                of = std::move(tagged);
            }
        }
    }
    std::shared_ptr<model::Layer> ofLayer = of == slide_ ? layer() : baseLayerOf(of);
    if (!ofLayer) {
        return nullptr;
    }
    if (ofLayer->loops()) {
        auto item = ofLayer->makePlayerItem(*services_.factory);
        if (item) {
            tag(item).slide = of;
        }
        return item;
    }
    if (ofLayer->ending() != model::LayerEnding::goNextSlide) {
        return nullptr;
    }
    const auto next = slideAfter(of);
    const auto nextLayer = baseLayerOf(next);
    if (!nextLayer) {
        return nullptr;
    }
    auto item = nextLayer->makePlayerItem(*services_.factory);
    if (!item) {
        return nullptr;
    }
    ItemTag& t = tag(item);
    // A queued item is re-made when what it stands for changes before it plays.
    std::weak_ptr<FrameSourceSlideQueue> weak =
        std::static_pointer_cast<FrameSourceSlideQueue>(shared_from_this());
    auto requeue = [weak](const base::Notification&) {
        if (auto self = weak.lock()) {
            self->updateQueuedItems(true);
        }
    };
    auto& center = base::NotificationCenter::defaultCenter();
    t.observers.clear();
    t.observers.push_back(
        center.observe(std::string(model::kStateDidChange), next->notificationSender(), requeue));
    t.observers.push_back(center.observe(std::string(model::kLayerDataDidChange),
                                         nextLayer->notificationSender(), requeue));
    t.slide = next;
    return item;
}

void FrameSourceSlideQueue::currentItemDidChange() {
    // A slide change may make the owner let go of this queue; it stays alive to the end.
    const auto keepAlive = shared_from_this();
    auto video = std::dynamic_pointer_cast<FrameSourceAVQueue>(base());
    std::shared_ptr<media::PlayerItem> item;
    if (video && !video->player().items().empty()) {
        item = video->player().items().front();
    }
    ItemTag* t = item ? tagOf(item) : nullptr;
    std::shared_ptr<model::Slide> tagged = t ? t->slide.lock() : nullptr;
    const PlayerItemTag* keyTag = item ? playback::tagOf(*item) : nullptr;
    if (tagged && keyTag && keyTag->key && contains(tagged)) {
        t->observers.clear();
        setCurrentMediaKey(keyTag->key);
        setSlide(tagged);
        FrameSourceLayer::currentItemDidChange();
        return;
    }
    // The player ran out of items: a video that moves on leaves its slide. (An untagged first
    // item is the current slide's own medium, reported when its player settles; it is no move.)
    if (!item && layer() && layer()->ending() == model::LayerEnding::goNextSlide) {
        setCurrentMediaKey(std::nullopt);
        setSlide(slideAfter(slide_));
        return;
    }
    FrameSourceLayer::currentItemDidChange();
}

void FrameSourceSlideQueue::baseDidChange() {
    FrameSourceLayer::baseDidChange();
    if (stoppedAtEnd() && layer() && layer()->ending() == model::LayerEnding::goNextSlide) {
        if (auto next = slideAfter(slide_)) {
            goTo(next);
        } else {
            // The player parks on the last frame of its last item instead of running dry; the
            // show has then ended all the same.
            setCurrentMediaKey(std::nullopt);
            setSlide(nullptr);
        }
    }
}

}  // namespace tolvane::playback
