#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvane::image {

// The layer blend kernels, in the raw-value order of the show's layer blending setting so that
// the playback layer maps one to the other by number. `normal` is source-over.
enum class BlendMode : std::uint8_t {
    normal,
    darken,
    multiply,
    colorBurn,
    linearBurn,
    darkerColor,
    lighten,
    screen,
    colorDodge,
    lighterColor,
    overlay,
    softLight,
    hardLight,
    pinLight,
    hardMix,
    difference,
    exclusion,
    subtract,
    divide,
    hue,
    saturation,
    color,
    luminosity,
};

inline constexpr int kBlendModeCount = 23;

// Porter-Duff operators used by helpers (shadow, opacity, key masks).
enum class CompositeOp : std::uint8_t { sourceOver, sourceIn, destinationIn };

// The kernel an image node applies: the 23 modes, then the two masking operators.
enum class BlendKernel : std::uint8_t {
    // values 0..22 mirror BlendMode
    sourceIn = kBlendModeCount,
    destinationIn,
};

inline constexpr BlendKernel kernelOf(BlendMode m) {
    return static_cast<BlendKernel>(m);
}
inline constexpr BlendKernel kernelOf(CompositeOp op) {
    switch (op) {
        case CompositeOp::sourceOver:
            return kernelOf(BlendMode::normal);
        case CompositeOp::sourceIn:
            return BlendKernel::sourceIn;
        case CompositeOp::destinationIn:
            return BlendKernel::destinationIn;
    }
    return kernelOf(BlendMode::normal);
}

// True when a transparent foreground leaves the background as it is: so with every layer blend
// mode, but not with the masks, which clear the background wherever the foreground is clear.
inline constexpr bool keepsBackgroundUnderClear(BlendKernel k) {
    return k != BlendKernel::sourceIn && k != BlendKernel::destinationIn;
}

// Mode for a raw value of the layer blending setting; nothing for values outside 0...22.
std::optional<BlendMode> blendModeFromRaw(int raw);
std::string_view blendModeName(BlendMode m);

}  // namespace tolvane::image
