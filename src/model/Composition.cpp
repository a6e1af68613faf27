/*
 * Keeps a composition's state record and the live objects made from it: slides and cue marks in
 * one ordered item table, and overlay layers in a table of their own. When a new state arrives,
 * handleNewState moves new slide entries into the held record, runs the base handling, then
 * rebuilds or updates the overlays and items from the incoming change and posts change
 * notifications. Each child gets a writer closure that merges its partial changes into the
 * composition's pending record under the child's identifier, holding the composition only weakly.
 * The composition also follows the media container's staging-area cleaning and caches shared frame
 * sources by media key.
 */
#include "model/Composition.h"

#include "model/CueMark.h"
#include "model/Layer.h"
#include "model/ModelNotifications.h"
#include "model/Slide.h"

namespace tolvane::model {
namespace {

// Puts a child's partial record into the parent's pending table under the child's identifier,
// merging with what is already pending there.
template <class Entry, class Record>
void mergeEntry(std::optional<std::map<std::string, Entry>>& table, const std::string& id,
                const Record& change) {
    // The table is absent until the first child change under it, so it is made empty here before
    // the entry goes in.
    if (!table) {
        table.emplace();
    }
    auto it = table->find(id);
    // A first change for an identifier is stored as given; a later one merges into it, so the
    // later change's present fields win and its absent fields keep the earlier values.
    if (it == table->end()) {
        table->emplace(id, change);
    } else {
        it->second.coalesce(change);
    }
}

// Returns null when the table or the key is absent; the pointer stays valid only while the table
// is unchanged.
template <class Record>
const Record* findEntry(const std::optional<std::map<std::string, Record>>& table,
                        const std::string& id) {
    if (!table) {
        return nullptr;
    }
    auto it = table->find(id);
    return it == table->end() ? nullptr : &it->second;
}

void post(std::string_view name, const void* sender) {
    base::NotificationCenter::defaultCenter().post(name, sender);
}

}  // namespace

Composition::Composition(std::shared_ptr<MediaContainerServices> container,
                         const void* enclosingScene)
    : StateObject(Writer{}),
      mediaContainer_(std::move(container)),
      enclosingScene_(enclosingScene) {}

Composition::~Composition() = default;

std::shared_ptr<Composition> Composition::make(std::shared_ptr<MediaContainerServices> container,
                                               const void* enclosingScene,
                                               const std::optional<CompositionState>& record) {
    std::shared_ptr<Composition> composition(new Composition(std::move(container), enclosingScene));
    // The object is already owned by a shared pointer here, so weak_from_this, which slide,
    // cueMark and overlayLayer use, yields a live handle.
    composition->readState(record);
    // The observers capture only a weak pointer: a notification that arrives after the composition
    // is gone finds lock() empty and does nothing.
    std::weak_ptr<Composition> weak = composition;
    auto& center = base::NotificationCenter::defaultCenter();
    composition->willCleanStagingAreaObserver_ =
        center.observe(std::string(kMediaContainerWillCleanStagingArea), nullptr, nullptr,
                       [weak](const base::Notification&) {
                           if (auto self = weak.lock()) {
                               self->mediaContainerWillClean();
                           }
                       });
    composition->didCleanStagingAreaObserver_ =
        center.observe(std::string(kMediaContainerDidCleanStagingArea), nullptr, nullptr,
                       [weak](const base::Notification&) {
                           if (auto self = weak.lock()) {
                               self->mediaContainerDidClean();
                           }
                       });
    return composition;
}

void Composition::mediaContainerWillClean() {
    if (mediaContainer_) {
        mediaContainer_->cancelDownloadTask();
    }
}

void Composition::mediaContainerDidClean() {
    if (mediaContainer_) {
        // The new container is made by the old one with the same cache policy; with no container,
        // both handlers do nothing.
        mediaContainer_ = mediaContainer_->makeContainer(mediaContainer_->cachePolicy());
    }
}

// Slide entries are taken before the base handling so they are not also merged; preparedItems_ is
// cleared only after rebuildItems, which may consume it.
void Composition::handleNewState() {
    takeNewSlideEntries();
    StateObject::handleNewState();
    rebuildOverlayLayers();
    rebuildItems();
    preparedSlides_.clear();
    preparedItems_.reset();
    post(kCompositionDataDidChange, notificationSender());
    post(kCompositionContentDidChange, notificationSender());
}

// A read's entries for slides the show holds neither a record nor an item of are looked up in
// the merged record only, where merging would put a copy of each: they are moved there instead,
// which for a new show of many slides is most of what reading it costs.
void Composition::takeNewSlideEntries() {
    // Only a read whose change carries slide entries has anything to move.
    if (!isReadingState() || !new_().slide) {
        return;
    }
    auto& incoming = *mutableNew().slide;
    auto& held = mutableState().slide;
    if (!held) {
        held.emplace();
    }
    // Both tables are in key order, so the place of each key in the held one is found from the
    // place of the one before: a step where the two shows' slides interleave, a search where
    // they do not, instead of two searches a slide.
    auto at = held->begin();  // the first held entry not before the key looked at
    // Held {a, c, f} with incoming {b, c, d, g}: b steps `at` from a to c and goes before c; c
    // equals `at` and stays in incoming; d steps to f and goes before f; g steps to the end and
    // goes last.
    for (auto it = incoming.begin(); it != incoming.end();) {
        // The iterator is advanced first, because extracting the entry invalidates it.
        const auto entry = it++;
        const std::string& key = entry->first;
        // One increment covers keys that interleave; if `at` is still before the key, lower_bound
        // finds its place.
        if (at != held->end() && at->first < key) {
            ++at;
            if (at != held->end() && at->first < key) {
                at = held->lower_bound(key);
            }
        }
        // Entries already held, or whose key has a live item, stay in the incoming change so they
        // take the normal path.
        if ((at != held->end() && at->first == key) || items_.contains(key)) {
            continue;
        }
        // Goes in just before `at`, which stays the first entry after it.
        held->insert(at, incoming.extract(entry));
    }
}

void Composition::rebuildOverlayLayers() {
    const CompositionState& change = new_();
    // A full list rebuilds the table in list order: overlayLayer still finds existing layers in
    // the old table, reuses them and feeds them their pending entry, and layers missing from the
    // list are dropped.
    if (change.overlays) {
        LayerTable rebuilt;
        for (const std::string& id : *change.overlays) {
            rebuilt.emplace(id, overlayLayer(id));
        }
        overlayLayers_ = std::move(rebuilt);
        post(kCompositionLayerListDidChange, notificationSender());
        post(kCompositionContentDidChange, notificationSender());
        return;
    }
    // Without a list, only layers already made read their entries; entries for unknown identifiers
    // are ignored.
    if (!change.overlay) {
        return;
    }
    for (const auto& [id, layerChange] : *change.overlay) {
        if (auto it = overlayLayers_.find(id); it != overlayLayers_.end()) {
            it->second->readState(layerChange);
        }
    }
}

void Composition::rebuildItems() {
    const CompositionState& change = new_();
    if (change.items) {
        ItemTable rebuilt;
        // A prepared table is used once and then reset; otherwise a fresh table is built in which
        // every slide and cue mark is still null.
        if (preparedItems_) {
            rebuilt = std::move(*preparedItems_);
            preparedItems_.reset();
        } else {
            PreparedSlides none;
            rebuilt = prepareItems(*change.items, none);
        }
        // In item order, as a table made here would find or make them.
        for (auto it = rebuilt.begin(); it != rebuilt.end(); ++it) {
            // slide and cueMark look in items_, which still holds the old table, so existing
            // objects are reused; new ones come from preparedSlides_ or are made from the held
            // record.
            auto& entry = it.value();
            if (const auto* s = std::get_if<std::shared_ptr<Slide>>(&entry); s && !*s) {
                entry = slide(it->first);
            } else if (const auto* c = std::get_if<std::shared_ptr<CueMark>>(&entry); c && !*c) {
                entry = cueMark(it->first);
            }
        }
        items_ = std::move(rebuilt);
        // The cached slide list refers to the old table and is rebuilt on the next slides() call.
        cachedSlides_.reset();
        post(kCompositionSlideListDidChange, notificationSender());
        post(kCompositionContentDidChange, notificationSender());
        return;
    }
    if (change.slide) {
        for (const auto& [id, slideChange] : *change.slide) {
            auto it = items_.find(id);
            if (it == items_.end()) {
                continue;
            }
            if (const auto* s = std::get_if<std::shared_ptr<Slide>>(&it->second)) {
                // A child already in its own handleNewState is not given the entry again.
                if (!(*s)->isHandelingNewState()) {
                    (*s)->readState(slideChange.get());
                }
            }
        }
    }
    if (change.cueMark) {
        for (const auto& [id, cueChange] : *change.cueMark) {
            auto it = items_.find(id);
            if (it == items_.end()) {
                continue;
            }
            if (const auto* c = std::get_if<std::shared_ptr<CueMark>>(&it->second)) {
                if (!(*c)->isHandelingNewState()) {
                    (*c)->readState(cueChange);
                }
            }
        }
    }
}

Composition::ItemTable Composition::prepareItems(const base::OrderedSet<ItemID>& items,
                                                 PreparedSlides& slides) {
    // Keyed by identifier in item order; an item with neither a slide nor a cue identifier is
    // skipped.
    ItemTable table;
    table.reserve(items.size());
    for (const ItemID& item : items) {
        // Identifiers are unique across slides and cue marks in every list the controller
        // makes; for any other list the first item under an identifier wins.
        if (item.slide) {
            if (table.contains(*item.slide)) {
                continue;
            }
            std::shared_ptr<Slide> made;
            if (const auto prepared = slides.find(*item.slide); prepared != slides.end()) {
                // A prepared slide is moved out and erased, so each one is handed out at most
                // once; slides without one stay null for rebuildItems to fill.
                made = std::move(prepared->second);
                slides.erase(prepared);
            }
            table.emplace(*item.slide, Item{std::move(made)});
        } else if (item.cue && !table.contains(*item.cue)) {
            table.emplace(*item.cue, Item{std::shared_ptr<CueMark>{}});
        }
    }
    return table;
}

std::shared_ptr<Slide> Composition::slide(const std::string& identifier) {
    // Looks in three places in turn: a live item, which first reads its pending entry, then a
    // prepared slide, which is removed when taken, then a new slide made from the held record.
    if (auto it = items_.find(identifier); it != items_.end()) {
        if (const auto* existing = std::get_if<std::shared_ptr<Slide>>(&it->second)) {
            if (const auto* entry = findEntry(new_().slide, identifier)) {
                (*existing)->readState(entry->get());
            }
            return *existing;
        }
    }
    if (auto prepared = preparedSlides_.find(identifier); prepared != preparedSlides_.end()) {
        auto made = std::move(prepared->second);
        preparedSlides_.erase(prepared);
        return made;
    }
    // When the held record has no entry for the identifier, findEntry gives null and makeSlide
    // uses the empty record.
    return makeSlide(weak_from_this(), identifier, findEntry(state().slide, identifier));
}

std::shared_ptr<Slide> Composition::makeSlide(const std::weak_ptr<Composition>& composition,
                                              const std::string& identifier,
                                              const SharedRecord<SlideState>* record) {
    // The closure captures the identifier by value and the composition weakly; each change the
    // slide writes is merged into the pending slide table, and does nothing once the composition
    // is gone.
    auto writer = [weak = composition, identifier](const SlideState& change) {
        if (auto self = weak.lock()) {
            self->modifyNew(
                [&](CompositionState& pending) { mergeEntry(pending.slide, identifier, change); });
        }
    };
    // A handle of its own (the empty record without one): the table the record came from may
    // change while the slide is made.
    const SharedRecord<SlideState> shared = record ? *record : SharedRecord<SlideState>{};
    return Slide::makeSharing(identifier, composition, shared, std::move(writer));
}

std::shared_ptr<CueMark> Composition::cueMark(const std::string& identifier) {
    if (auto it = items_.find(identifier); it != items_.end()) {
        if (const auto* existing = std::get_if<std::shared_ptr<CueMark>>(&it->second)) {
            if (const CueMarkState* entry = findEntry(new_().cueMark, identifier)) {
                (*existing)->readState(*entry);
            }
            return *existing;
        }
    }
    // The held entry is copied into the new cue mark, or the empty record when there is none.
    const CueMarkState* held = findEntry(state().cueMark, identifier);
    std::weak_ptr<Composition> weak = weak_from_this();
    auto writer = [weak, identifier](const CueMarkState& change) {
        if (auto self = weak.lock()) {
            self->modifyNew([&](CompositionState& pending) {
                mergeEntry(pending.cueMark, identifier, change);
            });
        }
    };
    return CueMark::make(identifier, weak, held ? *held : CueMarkState{}, std::move(writer));
}

std::shared_ptr<Layer> Composition::overlayLayer(const std::string& identifier) {
    if (auto it = overlayLayers_.find(identifier); it != overlayLayers_.end()) {
        if (const LayerState* entry = findEntry(new_().overlay, identifier)) {
            it->second->readState(*entry);
        }
        return it->second;
    }
    // Left absent when the held record has no entry for this overlay.
    std::optional<LayerState> record;
    if (const LayerState* held = findEntry(state().overlay, identifier)) {
        record = *held;
    }
    std::weak_ptr<Composition> weak = weak_from_this();
    auto writer = [weak, identifier](const LayerState& change) {
        if (auto self = weak.lock()) {
            self->modifyNew([&](CompositionState& pending) {
                mergeEntry(pending.overlay, identifier, change);
            });
        }
    };
    return Layer::make(identifier, weak, std::weak_ptr<Slide>{}, record, std::move(writer));
}

const std::vector<std::shared_ptr<Slide>>& Composition::slides() {
    // Built lazily from items_ in item order and returned by reference; the reference reflects the
    // table until rebuildItems resets the cache.
    if (!cachedSlides_) {
        std::vector<std::shared_ptr<Slide>> list;
        for (const auto& [id, item] : items_) {
            if (const auto* s = std::get_if<std::shared_ptr<Slide>>(&item)) {
                list.push_back(*s);
            }
        }
        cachedSlides_ = std::move(list);
    }
    return *cachedSlides_;
}

// Matches by object identity and counts from 1: the third slide in the list gives 3; a slide not
// in the list gives none.
std::optional<std::size_t> Composition::indexOfSlide(const Slide& slide) {
    const auto& list = slides();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == &slide) {
            return i + 1;
        }
    }
    return std::nullopt;
}

void Composition::resetState(const CompositionState& record) {
    // Clearing first means fields absent from `record` do not survive, as they would under a
    // merge.
    mutableState() = CompositionState{};
    readState(record);
}

std::shared_ptr<playback::FrameSource> Composition::sharedFrameSource(const MediaKey& key,
                                                                      FrameSourceFactory& factory) {
    // A live shared source is reused, and each caller gets its own wrapper around it.
    if (auto live = sharedFrameSources_.find(key)) {
        return factory.makeSharedWrapper(std::move(live));
    }
    std::shared_ptr<playback::FrameSource> base;
    // Only capture and NDI keys make a source; any other key gives null.
    if (const auto* capture = key.as<MediaKey::VideoCapture>()) {
        base = factory.makeCaptureSource(capture->device);
    } else if (const auto* ndi = key.as<MediaKey::VideoNDI>()) {
        base = factory.makeNDISource(ndi->streamName, ndi->lowBandwidth);
    }
    if (!base) {
        return nullptr;
    }
    auto shared = factory.makeSharedFrameSource(std::move(base));
    if (!shared) {
        return nullptr;
    }
    // Stored only once the shared source is made, so a failed attempt leaves nothing cached.
    sharedFrameSources_.store(key, shared);
    return factory.makeSharedWrapper(std::move(shared));
}

}  // namespace tolvane::model
