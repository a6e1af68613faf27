#pragma once

// The four-layer still scene of the render benchmarks, built by hand as one recipe: the image
// benchmark renders it against a copy pass, the playback benchmark against the same scene made
// by the whole frame-source tree.
#include <array>

#include "image/ChromaKey.h"
#include "image/Image.h"
#include "image/ImageHelpers.h"

namespace tolvane::image::bench {

inline constexpr int kSceneWidth = 1920, kSceneHeight = 1080;

// Four full-frame layers over black: one normal, one multiplied, one chroma-keyed, one with
// colour controls and vibrance (in linear light) at 90 % opacity, as in a cross-fade, so that
// every layer shows through (an opaque top layer would let the renderer drop everything
// beneath it); then the output's final colour curve.
inline Image fourLayerScene(const std::array<Image, 4>& layers, const FinalColorParameters& curve) {
    Image out = Image::constantColor({0, 0, 0, 1});
    out = layers[0].compositedOver(out);
    out = layers[1].blended(BlendMode::multiply, out);
    out = applyingChromaKey(layers[2], ChromaKeyColor::green).compositedOver(out);
    Image graded =
        applyingColorControls(applyingVibrance(layers[3].toLinearSrgb(), 0.4), 1.2, 0.02, 1.1)
            .fromLinearSrgb();
    const Image faded =
        graded.composited(CompositeOp::sourceIn, Image::constantColor({0, 0, 0, 0.9f}));
    out = faded.compositedOver(out);
    return out.cropped({0, 0, kSceneWidth, kSceneHeight}).finalColor(curve);
}

}  // namespace tolvane::image::bench
