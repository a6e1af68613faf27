#include "output/render/SceneRenderer.h"

#include <utility>

namespace tolvane::output {

SceneRenderer::SceneRenderer(SceneRenderView& view)
    : view_(view), background_(image::Image::constantColor({0, 0, 0, 1})) {}

void SceneRenderer::setFrame(std::optional<playback::Frame> frame) {
    frame_ = std::move(frame);
    ++frameSerial_;
    if (frame_ && frame_->image) {
        needsRedraw_ = true;
        view_.setNeedsDisplay();
        return;
    }
    // Once the view is black, further empty frames cost nothing.
    needsRedraw_ = !cleared_;
    if (needsRedraw_) {
        view_.setNeedsDisplay();
    }
    // Extended dynamic range has no destination on this platform: every picture is shown
    // clamped to the standard range, so `wantsExtendedDynamicRange` changes nothing here.
}

std::optional<image::Image> SceneRenderer::outputImage() const {
    if (!frame_ || !frame_->image) {
        return std::nullopt;
    }
    if (!editingInfo_.showLayerFrames) {
        return *frame_->image;
    }
    return editingInfo_.layerFrames.compositedOver(*frame_->image);
}

std::optional<image::Image> SceneRenderer::imageToDraw() {
    if (!needsRedraw_) {
        return std::nullopt;
    }
    const std::optional<image::Image> output = outputImage();
    cleared_ = !output;
    if (!output) {
        return background_;
    }
    return output->compositedOver(background_);
}

}  // namespace tolvane::output
