#include "playback/FrameSourceCompositing.h"

#include "model/Slide.h"
#include "playback/FrameSourceLayer.h"
#include "playback/FrameSourceSlideQueue.h"

namespace tolvane::playback {

Frame blendedOver(const Frame& top, const Frame& below) {
    Frame out;
    if (!below.image) {
        out.image = top.image;
    } else if (!top.image) {
        out.image = below.image;
    } else {
        out.image = top.image->blended(blendKernel(top.blending), *below.image);
    }
    out.wantsExtendedDynamicRange =
        top.wantsExtendedDynamicRange || below.wantsExtendedDynamicRange;
    out.dimmed = top.dimmed && below.dimmed;
    out.blending = model::LayerBlending::normal;
    return out;
}

FrameSourceCompositing::FrameSourceCompositing(std::shared_ptr<FrameSourceSlideQueue> base,
                                               const CanvasInfo& canvas, const base::Clock& clock)
    : FrameSource(clock), canvasInfo_(canvas), base_(std::move(base)) {}

FrameSourceCompositing::~FrameSourceCompositing() = default;

void FrameSourceCompositing::setCanvasInfo(const CanvasInfo& canvas) {
    if (canvas == canvasInfo_) {
        return;
    }
    canvasInfo_ = canvas;
    relayout();
}

const CanvasInfo& FrameSourceCompositing::contentCanvasInfo() {
    if (!contentCanvasInfo_) {
        contentCanvasInfo_ = outputRect();
    }
    return *contentCanvasInfo_;
}

void FrameSourceCompositing::relayout() {
    contentCanvasInfo_ = outputRect();
    if (base_) {
        base_->setCanvasInfo(*contentCanvasInfo_);
    }
    for (const auto& overlay : overlays_) {
        overlay->setCanvasInfo(*contentCanvasInfo_);
    }
    resetCompositing();
}

void FrameSourceCompositing::resetCompositing() {
    compositingStack_.clear();
    compositedFrameAquired_ = false;
}

void FrameSourceCompositing::updateSlideID() {
    CanvasInfo canvas = canvasInfo_;
    const auto& slide = base_ ? base_->slide() : nullptr;
    canvas.slideID = slide ? std::optional<std::string>(slide->identifier()) : std::nullopt;
    setCanvasInfo(canvas);
}

void FrameSourceCompositing::composite(const std::optional<Frame>& frame, bool force) {
    if (!force && !compositingStack_.empty()) {
        return;
    }
    compositingStack_.clear();
    compositingStack_.push_back(frame ? blendedOver(*frame, Frame::black()) : Frame::black());
    compositedFrameAquired_ = false;
}

std::optional<Frame> FrameSourceCompositing::aquireNextFrame(double hostTime) {
    if (base_) {
        const bool changed = base_->acquireFrame(hostTime);
        composite(base_->currentFrame, changed);
    } else if (!compositingStack_.empty() && compositingStack_.front()) {
        composite(std::nullopt, true);
    }
    // The last overlay lies just above the base: entry k holds the k lowest overlays.
    std::size_t k = 0;
    for (auto it = overlays_.rbegin(); it != overlays_.rend(); ++it) {
        ++k;
        FrameSourceLayer& overlay = **it;
        const bool changed = overlay.acquireFrame(hostTime);
        if (!changed && compositingStack_.size() > k) {
            continue;
        }
        if (compositingStack_.size() > k) {
            compositingStack_.resize(k);
        } else {
            while (compositingStack_.size() < k) {
                compositingStack_.push_back(compositingStack_.empty() ? std::nullopt
                                                                      : compositingStack_.back());
            }
        }
        compositedFrameAquired_ = false;
        const std::optional<Frame> below =
            compositingStack_.empty() ? std::nullopt : compositingStack_.back();
        const std::optional<Frame>& current = overlay.currentFrame;
        if (!current) {
            compositingStack_.push_back(below);
        } else if (!below) {
            compositingStack_.push_back(current);
        } else {
            compositingStack_.push_back(blendedOver(*current, *below));
        }
    }
    if (compositedFrameAquired_) {
        return std::nullopt;
    }
    compositedFrameAquired_ = true;
    return compositingStack_.empty() ? std::nullopt : compositingStack_.back();
}

void FrameSourceCompositing::vsync(double hostTime) {
    if (base_) {
        base_->vsync(hostTime);
    }
    for (const auto& overlay : overlays_) {
        overlay->vsync(hostTime);
    }
}

std::optional<double> FrameSourceCompositing::currentTime() const {
    return base_ ? base_->base()->currentTime() : std::nullopt;
}

std::optional<double> FrameSourceCompositing::duration() const {
    return base_ ? base_->base()->duration() : std::nullopt;
}

void FrameSourceCompositing::setVolume(float volume) {
    FrameSource::setVolume(volume);
    if (base_) {
        base_->setVolume(volume);
    }
    for (const auto& overlay : overlays_) {
        overlay->setVolume(volume);
    }
}

void FrameSourceCompositing::setRate(float rate) {
    FrameSource::setRate(rate);
    if (base_) {
        base_->setRate(rate);
    }
    for (const auto& overlay : overlays_) {
        overlay->setRate(rate);
    }
}

}  // namespace tolvane::playback
