#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/Ordered.h"
#include "model/LayerState.h"
#include "model/SlideState.h"
#include "model/StateObject.h"

namespace tolvane::model {

class Composition;
class Layer;

// A page of a show: an ordered list of base layers and, per player, which of them to show.
// Main thread only.
class Slide final : public StateObject<SlideState>, public std::enable_shared_from_this<Slide> {
  public:
    using LayerTable = base::OrderedMap<std::string, std::shared_ptr<Layer>>;

    // Reads `record` (when given), which builds the base layers; the writer is not told.
    static std::shared_ptr<Slide> make(std::string identifier,
                                       std::weak_ptr<Composition> composition,
                                       std::optional<SlideState> record, Writer writer);
    // The same for a record the composition's record holds too: the slide and its layers
    // share it.
    static std::shared_ptr<Slide> makeSharing(std::string identifier,
                                              std::weak_ptr<Composition> composition,
                                              const SharedRecord<SlideState>& record,
                                              Writer writer);

    std::shared_ptr<Composition> composition() const { return composition_.lock(); }
    const std::string& identifier() const { return identifier_; }
    // The base layers in the order of the record's `bases`.
    const LayerTable& baseLayers() const { return baseLayers_; }

    // The base layer the player shows: its entry in the base selection, else the default
    // entry (only when the player has no entry at all), else the first base layer.
    std::shared_ptr<Layer> baseLayer(const std::optional<std::string>& playerID) const;

  protected:
    void handleNewState() override;
    // Every change of the slide is a data change of each of its base layers.
    void didAnnounceChange() override;

  private:
    Slide(std::string identifier, std::weak_ptr<Composition> composition, Writer writer);

    void rebuildBaseLayers(const base::OrderedSet<std::string>& identifiers);
    void offerChange(Layer& layer, const std::string& identifier);
    StateObject<LayerState>::Writer layerWriter(const std::string& identifier);

    std::weak_ptr<Composition> composition_;
    std::string identifier_;
    LayerTable baseLayers_;
};

}  // namespace tolvane::model
