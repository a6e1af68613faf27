#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "playback/CanvasInfo.h"
#include "playback/FrameSource.h"
#include "playback/KeptImages.h"

namespace tolvane::playback {

class FrameSourceLayer;
class FrameSourceSlideQueue;

// Turns a slide queue and an ordered set of overlay layer sources into one frame per refresh.
// Keeps every intermediate blend of the chain (the compositing stack, bottom first), so a
// refresh in which only an upper overlay changed blends only from that overlay up, and one in
// which nothing changed blends nothing and reports no change. The picture handed on draws the
// unchanged inputs of what was blended anew from pictures the renderer keeps (see KeptImages),
// so the renderer, too, draws only what changed. Hands its children the canvas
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

    // Pictures kept for the renderer, and the bytes they may take: by default as much as
    // kKeptCanvases pictures of the whole content canvas; 0 keeps none.
    static constexpr std::size_t kKeptCanvases = 3;
    const KeptImages& keptImages() const { return kept_; }
    void setKeptImagesBudget(std::optional<std::size_t> bytes) { keptBudget_ = bytes; }

    // FrameSource
    std::optional<Frame> aquireNextFrame(double hostTime) override;
    void vsync(double hostTime) override;
    bool keepsTime() const override;
    std::optional<double> currentTime() const override;
    std::optional<double> duration() const override;
    void setVolume(float volume) override;
    void setRate(float rate) override;

  protected:
    void setOverlays(Overlays overlays) { overlays_ = std::move(overlays); }
    // The next refresh composites everything anew.
    void resetCompositing();

  private:
    // Since when overlay k of the stack shows the picture it shows. An input is kept only
    // once it stayed the same over a whole refresh, so that a video below a moving layer is
    // not drawn twice.
    struct Shown {
        std::optional<image::Image> picture;
        std::uint64_t since = 0;
    };
    // The stack's top as drawn: from entry `first` up, blended again over kept inputs.
    std::optional<Frame> keptComposite(std::size_t first);
    bool stable(std::uint64_t since) const { return since + 1 < refreshes_; }

    CanvasInfo canvasInfo_;
    std::optional<CanvasInfo> contentCanvasInfo_;
    std::shared_ptr<FrameSourceSlideQueue> base_;
    Overlays overlays_;
    bool compositedFrameAquired_ = false;
    Stack compositingStack_;
    std::vector<std::uint64_t> built_;  // when each entry of the stack was built
    std::vector<Shown> shown_;          // by entry; [0] unused
    std::uint64_t refreshes_ = 0;
    bool bottomRebuilt_ = false;
    KeptImages kept_;
    std::optional<std::size_t> keptBudget_;
};

// `top` blended over `below` by `top`'s blending: either picture alone when the other has none;
// extended range when either wants it, dimmed when both are; the result blends normally.
Frame blendedOver(const Frame& top, const Frame& below);

}  // namespace tolvane::playback
