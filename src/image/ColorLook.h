#pragma once

#include <array>
#include <memory>
#include <vector>

#include "image/ColorCube.h"
#include "image/ColorMath.h"
#include "image/FinalColor.h"
#include "image/Node.h"

namespace tolvane::image {

// True for the per-pixel steps that map each unpremultiplied colour on its own and keep alpha:
// the sRGB conversions, gains, vibrance, colour controls and the final colour curve.
bool isColorStep(NodeKind kind);

// One such step with its settings.
struct ColorStep {
    NodeKind kind = NodeKind::toLinear;
    std::array<double, 4> values{};
    FinalColorParameters finalColor;

    static ColorStep of(const Node& n);
    bool operator==(const ColorStep&) const = default;
};

// A run of colour steps, lowest first: together one function of the unpremultiplied colour,
// with alpha kept.
struct ColorLook {
    std::vector<ColorStep> steps;

    // False when every step only converts between encodings or applies the identity curve.
    bool changesColour() const;
    // What computing the steps in a shader costs, in the units of kCubeLookupCost.
    float computeCost() const;
    // The steps applied one by one with the CPU reference's formulas.
    color::Vec3 apply(color::Vec3 straight) const;
    bool operator==(const ColorLook&) const = default;
};

// A look sampled into a cube over straight input colours from `low` to `high` in each channel
// (inputs beyond are clamped), for trilinear lookup. Entries are stored as half floats give
// them back, so that the check sees what a renderer reads.
struct BakedLook {
    std::shared_ptr<const ColorCube> cube;  // null: the cube misses the bound
    float low = 0;
    float high = 1;
    // Largest channel difference between the cube's interpolation and the exact function seen
    // over the probes (infinite when the look has no finite cube).
    float worstError = 0;
};

// Bakes the smallest cube (33, then 65 entries a side) whose interpolation stays within
// `bound` of the exact function at the probes: each cell's centre, its face and edge midpoints
// and a spread of further points.
BakedLook bakeLook(const ColorLook& look, float low, float high, float bound);

// What reading a cube costs a shader, relative to the steps: on Mesa's software rasteriser a
// filtered read of a 3D texture costs about 1.4 copies of a 1080p frame, as much as the two
// sRGB conversions, a curve and a white balance together. A run that costs less is computed.
inline constexpr float kCubeLookupCost = 1.4f;

// The largest difference from the exact function that a baked look may have: two steps of an
// 8-bit display channel.
inline constexpr float kBakedLookBound = 2.0f / 255.0f;

}  // namespace tolvane::image
