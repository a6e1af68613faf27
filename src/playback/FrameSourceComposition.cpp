/*
 * Plays a composition by compositing a slide queue, built from the composition's slides, with one
 * layer source per overlay layer. make() calls didMake only after the object is owned by a shared
 * pointer, because the observers it registers hold weak pointers and so ignore notifications that
 * arrive after the source is gone. A change to the slide list is handed to the queue. A change to
 * the layer list rebuilds the overlays and reuses the source of every layer still present, so that
 * layer keeps playing where it was. goTo passes on only slides that belong to this composition.
 */
#include "playback/FrameSourceComposition.h"

#include <unordered_map>

#include "base/Log.h"
#include "model/Composition.h"
#include "model/Layer.h"
#include "model/ModelNotifications.h"
#include "model/Slide.h"
#include "playback/FrameSourceSlideQueue.h"

namespace tolvane::playback {

// Base classes are built before members, so the slide queue receives `services` before it is moved
// into services_. With no composition, the queue starts with an empty slide list.
FrameSourceComposition::FrameSourceComposition(std::shared_ptr<model::Composition> composition,
                                               const CanvasInfo& canvas,
                                               FrameSourceLayer::Services services)
    : FrameSourceCompositing(
          FrameSourceSlideQueue::make(
              composition ? composition->slides() : FrameSourceSlideQueue::Slides{}, canvas,
              services),
          canvas, *services.clock),
      composition_(std::move(composition)),
      services_(std::move(services)) {}

// Layout and overlays are set up before any observer exists, so no notification can arrive while
// the source is still half built.
void FrameSourceComposition::didMake() {
    relayout();
    updateOverlays();
    std::weak_ptr<FrameSourceComposition> weak = weak_from_this();
    auto& center = base::NotificationCenter::defaultCenter();
    // The current-slide observer watches the slide queue (base), not the composition, so it is
    // registered even when there is no composition.
    slideObserver_ = center.observe(std::string(kCurrentSlideDidChange), base().get(),
                                    [weak](const base::Notification&) {
                                        if (auto self = weak.lock()) {
                                            self->updateSlideID();
                                        }
                                    });
    // Without a composition there are no lists to follow, and the closing updateSlideID call is
    // skipped as well.
    if (!composition_) {
        return;
    }
    slideListObserver_ =
        center.observe(std::string(model::kCompositionSlideListDidChange),
                       composition_->notificationSender(), [weak](const base::Notification&) {
                           if (auto self = weak.lock()) {
                               self->slideListDidChange();
                           }
                       });
    layerListObserver_ =
        center.observe(std::string(model::kCompositionLayerListDidChange),
                       composition_->notificationSender(), [weak](const base::Notification&) {
                           if (auto self = weak.lock()) {
                               self->updateOverlays();
                           }
                       });
    // Picks up the queue's current slide now, since no change notification may ever come for the
    // slide it started on.
    updateSlideID();
}

void FrameSourceComposition::slideListDidChange() {
    if (base() && composition_) {
        base()->setSlides(composition_->slides());
    }
}

void FrameSourceComposition::goTo(const std::shared_ptr<model::Slide>& slide,
                                  std::optional<double> position) {
    std::shared_ptr<model::Slide> target = slide;
    // Any non-null slide is refused when there is no composition. A null slide is passed on
    // unchanged, together with its position.
    if (target && (!composition_ || target->composition() != composition_)) {
        base::logError(base::Topic::playback, std::string(kCannotGoToForeignSlide));
        target.reset();
        // The position was meant for that slide; the slide shown now stays where it is.
        position.reset();
    }
    if (base()) {
        base()->goTo(target, position);
    }
}

void FrameSourceComposition::updateOverlays() {
    // Existing overlays are indexed by layer address. A source without a layer is not indexed, so
    // it is dropped below.
    std::unordered_map<const model::Layer*, std::shared_ptr<FrameSourceLayer>> byLayer;
    for (const auto& overlay : overlays()) {
        if (overlay->layer()) {
            byLayer.emplace(overlay->layer().get(), overlay);
        }
    }
    Overlays updated;
    if (composition_) {
        // The new list follows the composition's order and skips null layers. A layer seen for the
        // first time gets a source with no base, so that source builds its own base from the
        // layer.
        for (const auto& [id, layer] : composition_->overlayLayers()) {
            if (!layer) {
                continue;
            }
            auto found = byLayer.find(layer.get());
            updated.push_back(found != byLayer.end()
                                  ? found->second
                                  : FrameSourceLayer::make(nullptr, layer, services_));
        }
    }
    // Returns only when the sources and their order are unchanged. Reordering two layers gives
    // unequal lists and still resets compositing.
    if (updated == overlays()) {
        return;
    }
    const Overlays old = overlays();
    // Removed sources are silenced and stopped before they are let go, because another owner may
    // still hold and play them.
    for (const auto& source : old) {
        if (std::find(updated.begin(), updated.end(), source) == updated.end()) {
            source->setVolume(0);
            source->setRate(0);
        }
    }
    setOverlays(std::move(updated));
    // Kept sources also receive the current canvas, volume and rate.
    for (const auto& source : overlays()) {
        source->setCanvasInfo(contentCanvasInfo());
        source->setVolume(volume());
        source->setRate(rate());
    }
    resetCompositing();
}

}  // namespace tolvane::playback
