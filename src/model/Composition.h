#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/NotificationCenter.h"
#include "base/Ordered.h"
#include "model/CompositionState.h"
#include "model/MediaKey.h"
#include "model/MediaServices.h"
#include "model/StateObject.h"
#include "model/WeakValueTable.h"

namespace tolvane::model {

class CueMark;
class Layer;
class Slide;

// An entry of a composition's item list.
using Item = std::variant<std::shared_ptr<Slide>, std::shared_ptr<CueMark>>;

// The root of a show: its overlay layers and its items (slides and cue marks) in the order its
// record lists them, the media container its layers load from, and the live frame sources its
// layers share. Children hold it weakly. Main thread only.
class Composition final : public StateObject<CompositionState>,
                          public std::enable_shared_from_this<Composition> {
  public:
    using LayerTable = base::OrderedMap<std::string, std::shared_ptr<Layer>>;
    using ItemTable = base::OrderedMap<std::string, Item>;

    // Builds the show from `record` (when given) and then starts following cleans of the
    // media caches. `enclosingScene` is not owned.
    static std::shared_ptr<Composition> make(std::shared_ptr<MediaContainerServices> container,
                                             const void* enclosingScene = nullptr,
                                             const std::optional<CompositionState>& record = {});
    ~Composition() override;

    const std::shared_ptr<MediaContainerServices>& mediaContainer() const {
        return mediaContainer_;
    }
    const void* enclosingScene() const { return enclosingScene_; }

    const LayerTable& overlayLayers() const { return overlayLayers_; }
    const ItemTable& items() const { return items_; }
    // The slides among the items, in item order.
    const std::vector<std::shared_ptr<Slide>>& slides();
    // 1-based position of this very slide in slides().
    std::optional<std::size_t> indexOfSlide(const Slide& slide);
    // How many of the layers made for this show hold a load error, in the show or not. While
    // none does, whoever reports the show's failures need not walk its layers.
    std::size_t layersWithLoadError() const { return layersWithLoadError_; }

    // Slides made ahead of a read, on any thread (off the main one within a QuietMaking), for
    // identifiers new to the show, each from its entry exactly as the read brings it; the next
    // read takes them instead of making its own, and drops those it did not need.
    using PreparedSlides = std::unordered_map<std::string, std::shared_ptr<Slide>>;
    static std::shared_ptr<Slide> makeSlide(const std::weak_ptr<Composition>& composition,
                                            const std::string& identifier,
                                            const SharedRecord<SlideState>* record);
    void offerPreparedSlides(PreparedSlides slides) { preparedSlides_ = std::move(slides); }
    // The item table of `items` made ahead of a read the same way, on any thread: the slides of
    // `slides` in their places (taken from it), an empty entry of the item's kind wherever the
    // read must find or make the object itself. For a show of many slides building the table is
    // a large part of the read; the next read that brings that very list takes it.
    static ItemTable prepareItems(const base::OrderedSet<ItemID>& items, PreparedSlides& slides);
    void offerPreparedItems(std::optional<ItemTable> items) { preparedItems_ = std::move(items); }

    // Clears the record without announcing anything, then reads `record`.
    void resetState(const CompositionState& record);

    // A layer's own view of the one live source this composition keeps for a live-input key
    // (NDI stream or capture device); none for other keys.
    std::shared_ptr<playback::FrameSource> sharedFrameSource(const MediaKey& key,
                                                             FrameSourceFactory& factory);
    const WeakValueTable<MediaKey, playback::SharedFrameSource>& sharedFrameSources() const {
        return sharedFrameSources_;
    }

  protected:
    void handleNewState() override;

  private:
    friend class Layer;

    Composition(std::shared_ptr<MediaContainerServices> container, const void* enclosingScene);

    void layerLoadErrorDidChange(bool holds) {
        if (holds) {
            ++layersWithLoadError_;
        } else {
            --layersWithLoadError_;
        }
    }

    void takeNewSlideEntries();
    void rebuildOverlayLayers();
    void rebuildItems();
    std::shared_ptr<Slide> slide(const std::string& identifier);
    std::shared_ptr<CueMark> cueMark(const std::string& identifier);
    std::shared_ptr<Layer> overlayLayer(const std::string& identifier);

    void mediaContainerWillClean();
    void mediaContainerDidClean();

    std::shared_ptr<MediaContainerServices> mediaContainer_;
    const void* enclosingScene_;
    base::ScopedObserver willCleanStagingAreaObserver_;
    base::ScopedObserver didCleanStagingAreaObserver_;
    WeakValueTable<MediaKey, playback::SharedFrameSource> sharedFrameSources_;
    LayerTable overlayLayers_;
    ItemTable items_;
    std::optional<std::vector<std::shared_ptr<Slide>>> cachedSlides_;
    PreparedSlides preparedSlides_;
    std::optional<ItemTable> preparedItems_;
    // A layer may be let go of on another thread than the one that reads the count.
    std::atomic<std::size_t> layersWithLoadError_ = 0;
};

}  // namespace tolvane::model
