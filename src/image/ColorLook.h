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
    // True when each output channel follows its own input channel alone: the sRGB
    // conversions, gains and curves, and colour controls and vibrance that leave saturation be.
    bool perChannel() const;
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

// A look that acts on each channel alone, sampled at `size` inputs spread evenly from `low` to
// `high` (inputs beyond are clamped) for a lookup of the nearest entry in each channel. Entry i
// holds the red, green and blue outputs for input low + i * (high - low) / (size - 1) in each
// channel, and a fourth float for the layout of a uniform buffer's vec4 array.
struct ChannelTable {
    std::vector<float> entries;  // size * 4 floats; empty: the table misses the bound
    int size = 0;
    float low = 0;
    float high = 1;
    // Largest channel difference between the table's lookup and the exact function seen over
    // the probes (infinite when some entry is not finite).
    float worstError = 0;
};

// Entries of a look's channel table: as many vec4s as the smallest uniform buffer a GL
// context must allow holds.
inline constexpr int kChannelTableSize = 1024;

// Samples a per-channel look into a table of kChannelTableSize entries and checks that its
// nearest-entry lookup stays within `bound` of the exact function, between every two entries.
ChannelTable bakeChannelTable(const ColorLook& look, float low, float high, float bound);

// What reading a cube costs a shader, relative to the steps: on Mesa's software rasteriser a
// filtered read of a 3D texture costs about 1.4 copies of a 1080p frame, as much as the two
// sRGB conversions, a curve and a white balance together. A run that costs less is computed.
inline constexpr float kCubeLookupCost = 1.4f;

// What three reads of a channel table from a uniform buffer cost a shader, in the same units:
// about 0.6 copies of a 1080p frame on the software rasteriser, where three reads of a table
// in a texture cost more than the cube.
inline constexpr float kTableLookupCost = 0.7f;

// The largest difference from the exact function that a baked look may have: two steps of an
// 8-bit display channel.
inline constexpr float kBakedLookBound = 2.0f / 255.0f;

}  // namespace tolvane::image
