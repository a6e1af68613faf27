#pragma once

#include <memory>
#include <optional>

#include "base/MainQueue.h"
#include "base/NotificationCenter.h"
#include "model/Layer.h"
#include "model/MediaKey.h"
#include "model/MediaServices.h"
#include "playback/CanvasInfo.h"
#include "playback/FrameProcessor.h"
#include "playback/FrameSource.h"

namespace tolvane::media {
class PlayerItem;
}

namespace tolvane::playback {

// The frame source of one layer of a show: runs the layer's medium through a base source,
// applies the layer's playback settings to it (rate, direction, looping, volume, hiding,
// ending), decides whether the layer shows on its canvas, and turns each new frame of the base
// into the layer's processed frame. Overlay layers each have one; the slide queue is one whose
// layer is its current slide's base layer. Main thread.
//
// Made only through make(), which finishes the set-up that needs the source's own shared
// pointer (it becomes its base's delegate).
class FrameSourceLayer : public FrameSource,
                         public FrameSourceDelegate,
                         public LayoutEditing,
                         public FrameProcessorConfiguration,
                         public std::enable_shared_from_this<FrameSourceLayer> {
  public:
    struct Services {
        // Makes the bases; must outlive the source.
        std::shared_ptr<model::FrameSourceFactory> factory;
        // Where the video bases post their item changes (the factory's centre).
        base::NotificationCenter* center = &base::NotificationCenter::defaultCenter();
        // Where the work after an item change runs.
        base::MainQueue* mainQueue = nullptr;  // none: the shared main queue
        // Dates the last update; must outlive the source.
        const base::Clock* clock = &base::MonotonicClock::shared();
    };

    // With a base, the source keeps it; without one it makes its base from the layer and
    // replaces it whenever the layer's medium changes.
    template <class Source = FrameSourceLayer, class... Extra>
    static std::shared_ptr<Source> make(std::shared_ptr<FrameSource> base,
                                        std::shared_ptr<model::Layer> layer, Services services,
                                        Extra&&... extra) {
        auto source = std::shared_ptr<Source>(new Source(
            std::move(base), std::move(layer), std::move(services), std::forward<Extra>(extra)...));
        source->didMake();
        return source;
    }
    ~FrameSourceLayer() override;

    const std::shared_ptr<model::Layer>& layer() const { return layer_; }
    virtual void setLayer(std::shared_ptr<model::Layer> layer);
    bool autoUpdateBase() const { return autoUpdateBase_; }
    const std::shared_ptr<FrameSource>& base() const { return base_; }
    virtual void setBase(std::shared_ptr<FrameSource> base);
    const CanvasInfo& canvasInfo() const { return canvasInfo_; }
    virtual void setCanvasInfo(const CanvasInfo& canvas);
    const std::optional<model::MediaKey>& currentMediaKey() const { return currentMediaKey_; }
    void setCurrentMediaKey(std::optional<model::MediaKey> key) {
        currentMediaKey_ = std::move(key);
    }
    bool stoppedAtEnd() const { return stoppedAtEnd_; }

    // Re-apply the layer's settings to the base.
    virtual void updateVolume();
    virtual void updatePlayback();
    // Keeps a video base's player filled with what follows the current item (loops).
    virtual void updateQueuedItems(bool reset);
    // Replaces the base when the loaded layer's medium is not the one the base plays.
    virtual void updateBaseIfNeeded();
    virtual void layerDidChange();

    bool isVisible();
    model::LayerRect layerRect() const;
    image::Rect layerFrame() const;
    FrameProcessor& processor() { return processor_; }

    // FrameProcessorConfiguration
    ProcessingSettings processingSettings() const override;

    // LayoutEditing
    bool isLayer() const override { return true; }
    LayoutEditingMode layoutEditingMode() const override;
    bool isGeneric() const override { return true; }
    image::Rect editingFrame() const override { return layerFrame(); }

    // FrameSourceDelegate: the base's medium reached its end.
    void frameSourceDidReachEnd(FrameSource& source) override;

    // FrameSource
    void seek(double position) override;
    std::optional<double> currentTime() const override;
    std::optional<double> duration() const override;
    void setVolume(float volume) override;
    void setRate(float rate) override;
    std::optional<Frame> aquireNextFrame(double hostTime) override;
    void vsync(double hostTime) override;
    bool keepsTime() const override { return base_->keepsTime(); }

  protected:
    FrameSourceLayer(std::shared_ptr<FrameSource> base, std::shared_ptr<model::Layer> layer,
                     Services services);

    // Overridable steps the slide queue replaces.
    virtual std::shared_ptr<FrameSource> makeBase(const std::shared_ptr<model::Layer>& layer);
    virtual std::shared_ptr<media::PlayerItem> nextPlayerItem(
        const std::shared_ptr<media::PlayerItem>& after);
    virtual void baseDidChange();
    virtual void currentItemDidChange();
    // Whether the layer's medium can be played now; until it can, the base stays.
    virtual bool mediumIsAtHand() const;

    // Back to the start of the medium's playback state: not stopped, settings re-applied,
    // the next refresh processed, the queue topped up.
    void restart();
    model::LayerPlaybackDirection direction() const;
    model::FrameSourceFactory& factory() const { return *services_.factory; }

  private:
    void didMake();
    void observeLayer();
    void observeBase();
    void rewind(bool visible);

    Services services_;
    std::shared_ptr<model::Layer> layer_;
    bool autoUpdateBase_ = false;
    std::shared_ptr<FrameSource> base_;
    CanvasInfo canvasInfo_;
    bool wasVisible_ = false;
    bool firstShown_ = false;
    model::LayerPlaybackDirection lastDirection_ = model::LayerPlaybackDirection::paused;
    std::optional<bool> lastIsLoop_;
    std::optional<model::MediaKey> currentMediaKey_;
    bool needsProcessing_ = true;
    std::optional<bool> isVisibleCache_;
    bool endBlankShown_ = false;
    FrameProcessor processor_;
    bool stoppedAtEnd_ = false;
    // Derived from the layer's record and the canvas; dropped when either changes.
    mutable std::optional<ProcessingSettings> settingsCache_;
    base::ScopedObserver layerObserver_;
    base::ScopedObserver itemObserver_;
};

}  // namespace tolvane::playback
