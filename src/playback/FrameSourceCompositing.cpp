/*
 * Each refresh, pulls the slide queue's frame and every overlay's frame into a stack of partial
 * blends, bottom first: entry 0 is the queue's frame over black, and entry k adds the k lowest
 * overlays. Only entries from the lowest changed input up are rebuilt, and a refresh that rebuilds
 * nothing hands out nothing. A canvas change re-lays out the children and clears the stack.
 */
#include "playback/FrameSourceCompositing.h"

#include <algorithm>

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

namespace {

// Marks that no entry was rebuilt; any real index is smaller, so std::min replaces it, and
// keptComposite() treats it as past the top.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The entry above `below` for an overlay showing `current`.
std::optional<Frame> stacked(const std::optional<Frame>& current,
                             const std::optional<Frame>& below) {
    // An overlay showing nothing leaves the entry below unchanged; with nothing below, the
    // overlay's frame is taken as it is.
    if (!current) {
        return below;
    }
    if (!below) {
        return current;
    }
    return blendedOver(*current, *below);
}

}  // namespace

FrameSourceCompositing::FrameSourceCompositing(std::shared_ptr<FrameSourceSlideQueue> base,
                                               const CanvasInfo& canvas, const base::Clock& clock)
    : FrameSource(clock), canvasInfo_(canvas), base_(std::move(base)) {}

FrameSourceCompositing::~FrameSourceCompositing() = default;

void FrameSourceCompositing::setCanvasInfo(const CanvasInfo& canvas) {
    // An equal canvas is skipped because relayout() clears the stack, which forces every entry to
    // be blended again.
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
    // The content canvas is recomputed before the children get it, and the stack is cleared last,
    // since its blends were made for the old canvas.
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
    // An empty stack makes composite() rebuild the bottom even when the queue reports no change,
    // and the cleared flag makes the next acquisition hand out a frame.
    compositingStack_.clear();
    built_.clear();
    compositedFrameAquired_ = false;
}

void FrameSourceCompositing::updateSlideID() {
    // Goes through setCanvasInfo(), so only a different slide identifier causes a relayout.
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
    // Without a frame the bottom is plain black. Cutting the stack to one entry leaves every
    // overlay entry missing, so the overlay pass rebuilds them all.
    compositingStack_.push_back(frame ? blendedOver(*frame, Frame::black()) : Frame::black());
    built_.assign(1, refreshes_);
    bottomRebuilt_ = true;
    compositedFrameAquired_ = false;
}

std::optional<Frame> FrameSourceCompositing::aquireNextFrame(double hostTime) {
    ++refreshes_;
    bottomRebuilt_ = false;
    if (base_) {
        const bool changed = base_->acquireFrame(hostTime);
        composite(base_->currentFrame, changed);
    } else if (!compositingStack_.empty() && compositingStack_.front()) {
        composite(std::nullopt, true);
    }
    std::size_t firstRebuilt = bottomRebuilt_ ? 0 : kNone;
    // The last overlay lies just above the base: entry k holds the k lowest overlays.
    std::size_t k = 0;
    for (auto it = overlays_.rbegin(); it != overlays_.rend(); ++it) {
        ++k;
        FrameSourceLayer& overlay = **it;
        const bool changed = overlay.acquireFrame(hostTime);
        // An unchanged overlay whose entry exists keeps it. Rebuilding an entry cuts the stack
        // above it, so every higher overlay is rebuilt too: with three overlays and the one at k =
        // 2 changed, entries 2 and 3 are rebuilt and firstRebuilt becomes 2.
        if (!changed && compositingStack_.size() > k) {
            continue;
        }
        if (compositingStack_.size() > k) {
            compositingStack_.resize(k);
        } else {
            // A stack shorter than k, as after overlays were added, is padded with copies of its
            // top so there is an entry to blend over.
            while (compositingStack_.size() < k) {
                compositingStack_.push_back(compositingStack_.empty() ? std::nullopt
                                                                      : compositingStack_.back());
            }
        }
        built_.resize(k, refreshes_);
        firstRebuilt = std::min(firstRebuilt, k);
        compositedFrameAquired_ = false;
        const std::optional<Frame> below =
            compositingStack_.empty() ? std::nullopt : compositingStack_.back();
        const std::optional<Frame>& current = overlay.currentFrame;
        compositingStack_.push_back(stacked(current, below));
        built_.push_back(refreshes_);
        if (shown_.size() <= k) {
            shown_.resize(k + 1);
        }
        Shown& shown = shown_[k];
        // The same image node keeps its old `since`, so stability outlasts rebuilds of the entry;
        // a new picture, or none, restarts it at this refresh.
        const bool same = current && current->image && shown.picture &&
                          shown.picture->node() == current->image->node();
        if (!same) {
            shown = {current ? current->image : std::nullopt, refreshes_};
        }
    }
    // Pictures of overlays that went are let go.
    shown_.resize(std::min(shown_.size(), compositingStack_.size()));
    if (compositedFrameAquired_) {
        return std::nullopt;
    }
    compositedFrameAquired_ = true;
    if (compositingStack_.empty()) {
        return std::nullopt;
    }
    return keptComposite(firstRebuilt);
}

std::optional<Frame> FrameSourceCompositing::keptComposite(std::size_t first) {
    const std::size_t size = compositingStack_.size();
    // Falls back to the plain top when nothing was rebuilt or the bookkeeping does not hold one
    // entry per overlay plus the bottom.
    if (first >= size || built_.size() != size || shown_.size() < size ||
        size != overlays_.size() + 1) {
        return compositingStack_.back();
    }
    const std::size_t area = static_cast<std::size_t>(contentCanvasInfo().rect.width) *
                             static_cast<std::size_t>(contentCanvasInfo().rect.height);
    // Example: a 1920 by 1080 canvas has 2,073,600 pixels, so the default budget is 6,220,800
    // times KeptImages::kBytesPerPixel bytes.
    kept_.setBudget(keptBudget_.value_or(kKeptCanvases * area * KeptImages::kBytesPerPixel));
    // Which inputs of the blends made anew stayed the same: the entry they are made over, and
    // the overlays that did not change.
    kept_.begin();
    const image::Rect visible = contentCanvasInfo().rect;
    std::optional<std::size_t> belowAsked;
    // When the bottom itself was rebuilt, blending restarts at the first overlay over its fresh
    // picture, which is never asked from the kept pictures.
    const std::size_t from = std::max<std::size_t>(first, 1);
    const std::optional<Frame>& start = compositingStack_[from - 1];
    // stable() needs the stamp two refreshes back: an entry built at refresh 5 counts from refresh
    // 7, having stayed the same through refresh 6.
    if (first >= 1 && start && start->image && stable(built_[from - 1])) {
        belowAsked = kept_.ask(*start->image, visible);
    }
    std::vector<std::optional<std::size_t>> topAsked(size);
    for (std::size_t j = from; j < size; ++j) {
        if (shown_[j].picture && stable(shown_[j].since)) {
            topAsked[j] = kept_.ask(*shown_[j].picture, visible);
        }
    }
    kept_.resolve();
    if (kept_.count() == 0) {
        return compositingStack_.back();
    }

    std::optional<Frame> out = start;
    if (belowAsked) {
        out->image = kept_.picture(*belowAsked);
    }
    for (std::size_t j = from; j < size; ++j) {
        // Entry j belongs to overlay overlays_.size() - j: entry 1 to the last overlay, the top
        // entry to the first.
        std::optional<Frame> current = overlays_[overlays_.size() - j]->currentFrame;
        if (topAsked[j]) {
            current->image = kept_.picture(*topAsked[j]);
        }
        out = stacked(current, out);
    }
    return out;
}

void FrameSourceCompositing::vsync(double hostTime) {
    if (base_) {
        base_->vsync(hostTime);
    }
    for (const auto& overlay : overlays_) {
        overlay->vsync(hostTime);
    }
}

bool FrameSourceCompositing::keepsTime() const {
    // False only when no child keeps time, including when there is no queue and no overlay.
    return (base_ && base_->keepsTime()) ||
           std::any_of(overlays_.begin(), overlays_.end(),
                       [](const auto& overlay) { return overlay->keepsTime(); });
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
