/*
 * Keeps a slide's base layers in step with its record. A change that lists `bases` rebuilds the
 * layer table in that order, and a change to `base` alone is offered to the layers it names. Each
 * layer writes through a writer that merges into the slide's pending `base`, and the offer skips
 * the layer whose own write it is. Every announced slide change is passed on to every base layer.
 */
#include "model/Slide.h"

#include <vector>

#include "model/Layer.h"
#include "model/ModelNotifications.h"

namespace tolvane::model {

Slide::Slide(std::string identifier, std::weak_ptr<Composition> composition, Writer writer)
    : StateObject(std::move(writer)),
      composition_(std::move(composition)),
      identifier_(std::move(identifier)) {}

std::shared_ptr<Slide> Slide::make(std::string identifier, std::weak_ptr<Composition> composition,
                                   std::optional<SlideState> record, Writer writer) {
    // Plain new, since std::make_shared cannot reach the private constructor.
    std::shared_ptr<Slide> slide(
        new Slide(std::move(identifier), std::move(composition), std::move(writer)));
    if (record) {
        slide->readState(std::move(*record));
    }
    return slide;
}

std::shared_ptr<Slide> Slide::makeSharing(std::string identifier,
                                          std::weak_ptr<Composition> composition,
                                          const SharedRecord<SlideState>& record, Writer writer) {
    std::shared_ptr<Slide> slide(
        new Slide(std::move(identifier), std::move(composition), std::move(writer)));
    slide->readSharedState(record);
    return slide;
}

void Slide::handleNewState() {
    // Merging first means state() already holds the change when layers are rebuilt or offered
    // their entries.
    StateObject::handleNewState();
    const SlideState& change = new_();
    // The rebuild already offers each kept layer its entry, so the per-entry loop below would only
    // repeat it.
    if (change.bases) {
        rebuildBaseLayers(*change.bases);
        announce(kSlideLayerListDidChange, notificationSender());
        return;
    }
    if (!change.base) {
        return;
    }
    for (const auto& [id, layerChange] : *change.base) {
        auto it = baseLayers_.find(id);
        if (it != baseLayers_.end()) {
            offerChange(*it->second, id);
        }
    }
}

void Slide::didAnnounceChange() {
    // Held apart: a listener may change the slide's layers.
    std::vector<std::shared_ptr<Layer>> layers;
    layers.reserve(baseLayers_.size());
    for (const auto& [id, layer] : baseLayers_) {
        layers.push_back(layer);
    }
    for (const auto& layer : layers) {
        layer->announceDataChange();
    }
}

// Hands a layer its entry of the pending record, unless the change came from that layer.
void Slide::offerChange(Layer& layer, const std::string& identifier) {
    const SlideState& change = new_();
    if (!change.base || layer.isHandelingNewState()) {
        return;
    }
    auto entry = change.base->find(identifier);
    if (entry != change.base->end()) {
        layer.readState(entry->second.get());
    }
}

// Layers whose id is no longer listed go away with the old table. Kept layers are offered their
// pending entry, and new ones are made from the current record's entry, or from nothing when it
// has none.
void Slide::rebuildBaseLayers(const base::OrderedSet<std::string>& identifiers) {
    LayerTable rebuilt;
    for (const std::string& id : identifiers) {
        std::shared_ptr<Layer> layer;
        if (auto it = baseLayers_.find(id); it != baseLayers_.end()) {
            layer = it->second;
            offerChange(*layer, id);
        } else {
            std::optional<SharedRecord<LayerState>> record;
            if (state().base) {
                if (auto entry = state().base->find(id); entry != state().base->end()) {
                    record = entry->second;
                }
            }
            layer = Layer::makeSharing(id, composition_, weak_from_this(),
                                       record ? &*record : nullptr, layerWriter(id));
        }
        rebuilt.emplace(id, std::move(layer));
    }
    baseLayers_ = std::move(rebuilt);
}

// The weak capture keeps a layer's writer from holding its slide alive while the slide holds the
// layer.
StateObject<LayerState>::Writer Slide::layerWriter(const std::string& identifier) {
    std::weak_ptr<Slide> weak = weak_from_this();
    return [weak, identifier](const LayerState& change) {
        auto slide = weak.lock();
        if (!slide) {
            return;  // a layer that outlives its slide writes nowhere
        }
        // If the slide is already handling a change, this edit is collected for its follow-up
        // pass.
        slide->modifyNew([&](SlideState& pending) {
            if (!pending.base) {
                pending.base.emplace();
            }
            auto it = pending.base->find(identifier);
            if (it == pending.base->end()) {
                pending.base->emplace(identifier, change);
            } else {
                it->second.coalesce(change);
            }
        });
    };
}

std::shared_ptr<Layer> Slide::baseLayer(const std::optional<std::string>& playerID) const {
    const std::shared_ptr<Layer> first =
        baseLayers_.empty() ? nullptr : baseLayers_.begin()->second;
    // No selection, or an empty one, means the first layer; with no layers at all the result is
    // null.
    if (!state().baseSelection || state().baseSelection->values.empty()) {
        return first;
    }
    const auto& selection = *state().baseSelection;
    // Example: with {null: "B", "p1": null}, player "p1" gets the first layer and player "p2" gets
    // "B"; an entry naming an id with no layer also gives the first.
    const std::optional<std::string>* entry = selection.entry(playerID);
    if (!entry) {
        entry = selection.entry(std::nullopt);
    }
    // A player whose entry is null shows the first layer; it does not fall back to the
    // default entry.
    if (!entry || !entry->has_value()) {
        return first;
    }
    auto it = baseLayers_.find(**entry);
    return it == baseLayers_.end() ? first : it->second;
}

}  // namespace tolvane::model
