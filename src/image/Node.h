#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/BlendMode.h"
#include "image/ColorCube.h"
#include "image/FinalColor.h"
#include "image/Geometry.h"
#include "image/PixelBuffer.h"
#include "image/Rgba.h"
#include "image/VideoFrame.h"

namespace tolvane::image {

enum class NodeKind : std::uint8_t {
    pixels,         // CPU pixel buffer at (0, 0, width, height)
    video,          // decoded video planes at (0, 0, width, height)
    constant,       // one colour everywhere (infinite extent)
    crop,           // input limited to `rect`
    affine,         // input moved by `transform`
    perspective,    // input extent's corners moved onto `quad`
    clampToExtent,  // input edge pixels repeated outward (infinite extent)
    blend,          // inputs[0] = foreground, inputs[1] = background
    toLinear,       // sRGB-encoded -> extended linear sRGB
    fromLinear,     // extended linear sRGB -> sRGB-encoded
    channelGain,    // linear per-channel gains (temperature and tint)
    vibrance,
    colorControls,
    colorCube,
    finalColor,
    gaussianBlur,
    bokehBlur,
    keep,  // input unchanged; renderers keep its pixels between renders
};

enum class Sampling : std::uint8_t { linear, nearest };

// One step of an image recipe. Immutable once made; shared between recipes.
struct Node {
    NodeKind kind = NodeKind::constant;
    Rect extent;
    std::vector<std::shared_ptr<const Node>> inputs;

    std::shared_ptr<const PixelBuffer> pixels;
    std::shared_ptr<const VideoFrame> video;
    std::shared_ptr<const ColorCube> cube;
    Rgba color;
    Rect rect;
    AffineTransform transform;  // affine: forward map
    AffineTransform inverse;    // affine: output point -> input point
    Sampling sampling = Sampling::linear;
    Homography homographyInverse;  // perspective: output point -> input point
    std::array<Point, 4> quad{};   // perspective: bottom left, bottom right, top right, top left
    BlendKernel kernel = kernelOf(BlendMode::normal);
    // Numeric parameters, by kind:
    //   channelGain: r, g, b gains
    //   vibrance: amount
    //   colorControls: saturation, brightness, contrast
    //   gaussianBlur: sigma
    //   bokehBlur: radius, ring amount, ring size, softness
    std::array<double, 4> values{};
    FinalColorParameters finalColor;

    // What every colour the node yields is known to satisfy, set when it is made. unitAlpha:
    // alpha within 0...1. nonNegative: that, and red, green and blue at or above 0 (all 0
    // where alpha is 0); an identity final-colour curve leaves such colours as they are.
    bool unitAlpha = false;
    bool nonNegative = false;
    // Alpha is 1 everywhere within the extent (up to rounding).
    bool opaque = false;
};

using NodePtr = std::shared_ptr<const Node>;

}  // namespace tolvane::image
