#pragma once

#include <optional>

#include "image/BlendMode.h"
#include "image/Image.h"
#include "model/LayerEnums.h"

namespace tolvane::playback {

// The value handed from one frame source to the next and finally to the renderer. Copying it
// shares the image recipe.
//
// No frame (an empty optional<Frame>) means "nothing changed"; a frame without image is new
// content that shows nothing.
struct Frame {
    std::optional<image::Image> image;
    // The picture carries values beyond 0...1; the renderer then draws into an extended-range
    // destination.
    bool wantsExtendedDynamicRange = false;
    // Blank content: an output whose frame is dimmed may dim its display.
    bool dimmed = false;
    // How the picture is blended over what lies below it when frames are stacked.
    model::LayerBlending blending = model::LayerBlending::normal;

    // No image, dimmed, normal blending.
    static const Frame& empty();
    // Endless opaque black, dimmed, normal blending.
    static const Frame& black();
};

// The blend kernel of a layer blending mode: normal is source-over, every other mode the
// kernel of the same name.
image::BlendMode blendKernel(model::LayerBlending blending);

}  // namespace tolvane::playback
