#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "playback/CanvasInfo.h"
#include "playback/FrameSource.h"

namespace tolvane::playback {

class FrameSourceLayer;
class FrameSourceSlideQueue;

// Turns a slide queue and an ordered set of overlay layer sources into one frame per refresh.
// Keeps every intermediate blend of the chain (the compositing stack, bottom first), so a
// refresh in which only an upper overlay changed blends only from that overlay up, and one in
// which nothing changed blends nothing and reports no change. Hands its children the canvas
// they draw in and passes playback controls down to them. Main thread.
class FrameSourceCompositing : public FrameSource {
  public:
    using Overlays = std::vector<std::shared_ptr<FrameSourceLayer>>;
    using Stack = std::vector<std::optional<Frame>>;

    FrameSourceCompositing(std::shared_ptr<FrameSourceSlideQueue> base, const CanvasInfo& canvas,
                           const base::Clock& clock = base::MonotonicClock::shared());
    ~FrameSourceCompositing() override;

    const CanvasInfo& canvasInfo() const { return canvasInfo_; }
    // A value equal to the current one in every compared field changes nothing; any other
    // re-lays out the children.
    virtual void setCanvasInfo(const CanvasInfo& canvas);

    // The canvas the children draw in; computed on first use and by every relayout.
    const CanvasInfo& contentCanvasInfo();
    // Recomputes the content canvas, hands it to the children and composites anew.
    virtual void relayout();
    // The children's canvas: here this source's own.
    virtual CanvasInfo outputRect() const { return canvasInfo_; }

    const std::shared_ptr<FrameSourceSlideQueue>& base() const { return base_; }
    // The first overlay is drawn on top, the last just above the slide queue.
    const Overlays& overlays() const { return overlays_; }

    // Takes the identifier of the queue's current slide into the canvas.
    virtual void updateSlideID();

    bool compositedFrameAquired() const { return compositedFrameAquired_; }
    const Stack& compositingStack() const { return compositingStack_; }

    // Rebuilds the bottom entry from the slide queue's frame over black; only when forced or
    // when the stack is empty.
    virtual void composite(const std::optional<Frame>& frame, bool force);

    // FrameSource
    std::optional<Frame> aquireNextFrame(double hostTime) override;
    void vsync(double hostTime) override;
    std::optional<double> currentTime() const override;
    std::optional<double> duration() const override;
    void setVolume(float volume) override;
    void setRate(float rate) override;

  protected:
    void setOverlays(Overlays overlays) { overlays_ = std::move(overlays); }
    // The next refresh composites everything anew.
    void resetCompositing();

  private:
    CanvasInfo canvasInfo_;
    std::optional<CanvasInfo> contentCanvasInfo_;
    std::shared_ptr<FrameSourceSlideQueue> base_;
    Overlays overlays_;
    bool compositedFrameAquired_ = false;
    Stack compositingStack_;
};

// `top` blended over `below` by `top`'s blending: either picture alone when the other has none;
// extended range when either wants it, dimmed when both are; the result blends normally.
Frame blendedOver(const Frame& top, const Frame& below);

}  // namespace tolvane::playback
