#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/NotificationCenter.h"
#include "model/MediaKey.h"
#include "playback/FrameSourceLayer.h"

namespace tolvane::model {
class Slide;
}

namespace tolvane::playback {

// Posted (sender: the queue) whenever the queue's current slide object changes.
inline constexpr std::string_view kCurrentSlideDidChange = "currentSlideDidChange";

// Plays the slides of one show, one at a time, as the layer source of the current slide's base
// layer. Keeps an opened, prerolled base for the medium of every layer of every slide, so a
// slide change takes a ready base instead of opening a medium on the spot; and queues the next
// slide's video on the running player when a video moves on to the next slide by itself, so the
// two play without a gap. Main thread.
class FrameSourceSlideQueue : public FrameSourceLayer {
  public:
    using Slides = std::vector<std::shared_ptr<model::Slide>>;

    static std::shared_ptr<FrameSourceSlideQueue> make(Slides slides, const CanvasInfo& canvas,
                                                       Services services);

    const Slides& slides() const { return slides_; }
    // Replaces the list: keeps the current slide when it is still in it, else takes the first.
    virtual void setSlides(Slides slides);
    const std::shared_ptr<model::Slide>& slide() const { return slide_; }

    // Shows `slide` (ignored, with its position, when it is not one of `slides`); without a
    // slide, keeps the current one (or takes the first). With a position, the slide then plays
    // from there; without, a running slide just goes on.
    virtual void goTo(const std::shared_ptr<model::Slide>& slide,
                      std::optional<double> position = std::nullopt);
    // The slide after `slide` in the list; none after the last (no wrap-around).
    std::shared_ptr<model::Slide> slideAfter(const std::shared_ptr<model::Slide>& slide) const;
    // The slide a player item this queue made stands for; none for other items.
    std::shared_ptr<model::Slide> slideOfItem(const std::shared_ptr<media::PlayerItem>& item);
    // Keeps one ready base per medium of the slides: takes the ones held, makes the missing
    // ones whose media are at hand now, releases the others. Owners call it when media
    // became available.
    virtual void updatePreloadedBases();

    // The table leaves out the medium the running base loops: its waiting item stands in.
    const std::unordered_map<model::MediaKey, std::shared_ptr<FrameSource>>& preloadedBaseByMedia()
        const {
        return preloadedBaseByMedia_;
    }
    // Whether a slide change to `key` would take a ready base: a preloaded one, or the running
    // base's waiting loop item, which becomes one when the base is left.
    bool hasReadyBaseFor(const model::MediaKey& key) const;

    void setCanvasInfo(const CanvasInfo& canvas) override;
    void vsync(double hostTime) override;
    bool keepsTime() const override;

  protected:
    friend class FrameSourceLayer;
    FrameSourceSlideQueue(std::shared_ptr<FrameSource> base, std::shared_ptr<model::Layer> layer,
                          Services services, Slides slides);

    virtual void updateLayer();
    virtual void preload(const std::shared_ptr<model::Layer>& layer);
    void slideDataDidChange();

    std::shared_ptr<FrameSource> makeBase(const std::shared_ptr<model::Layer>& layer) override;
    void updateQueuedItems(bool reset) override;
    std::shared_ptr<media::PlayerItem> nextPlayerItem(
        const std::shared_ptr<media::PlayerItem>& after) override;
    void baseDidChange() override;
    void currentItemDidChange() override;
    bool mediumIsAtHand() const override;

  private:
    void setSlide(std::shared_ptr<model::Slide> slide);
    bool contains(const std::shared_ptr<model::Slide>& slide) const;
    std::shared_ptr<model::Layer> baseLayerOf(const std::shared_ptr<model::Slide>& slide) const;
    std::shared_ptr<FrameSource> makeSourceFor(const std::shared_ptr<model::Layer>& layer);
    // A base layer of the slides that plays `key`; none when no slide uses it.
    std::shared_ptr<model::Layer> layerWithMedium(const model::MediaKey& key) const;

    // A looping video keeps a fresh item of its medium opened at its start behind the one
    // playing: the same thing a preloaded base of that medium would hold. While it waits, the
    // queue keeps no preloaded base of its own for the medium (one decoder less); the medium
    // named here is the one so served.
    std::optional<model::MediaKey> keyOfWaitingLoopItem() const;
    // The base being left becomes the preloaded base of its medium, its waiting loop item
    // turned current, when it has one and the table lacks that medium.
    void keepLeavingBaseAsPreload(const std::shared_ptr<model::Layer>& next);
    // Posted, holding the queue weakly: a base being installed is not opened twice in one turn.
    void preloadOnNextTurn(std::shared_ptr<model::Layer> layer);

    // What the queue attached to the items it made: the slide each stands for, and what it
    // watches of that slide while the item waits. Entries go with their items.
    struct ItemTag {
        std::weak_ptr<media::PlayerItem> item;
        std::weak_ptr<model::Slide> slide;
        std::vector<base::ScopedObserver> observers;
    };
    ItemTag* tagOf(const std::shared_ptr<media::PlayerItem>& item);
    ItemTag& tag(const std::shared_ptr<media::PlayerItem>& item);

    // The preloaded bases that keep time (stills and blanks have none), so a refresh costs the
    // same however many slides show stills; rebuilt after the table changes.
    const std::vector<std::shared_ptr<FrameSource>>& timedBases();

    std::vector<ItemTag> itemTags_;
    std::vector<std::shared_ptr<FrameSource>> timedBases_;
    bool timedBasesValid_ = false;
    std::optional<model::MediaKey> servedByLoop_;
    Slides slides_;
    std::shared_ptr<model::Slide> slide_;
    std::unordered_map<model::MediaKey, std::shared_ptr<FrameSource>> preloadedBaseByMedia_;
    base::ScopedObserver slideObserver_;
    Services services_;
};

}  // namespace tolvane::playback
