/*
 * Converts raw numbers of the layer blending setting to BlendMode, and names modes from a table
 * listed in enumeration order, so a mode's number indexes its name.
 */
#include "image/BlendMode.h"

#include <array>

namespace tolvane::image {

namespace {
constexpr std::array<std::string_view, kBlendModeCount> kNames = {
    "normal",    "darken",   "multiply",   "colorBurn",    "linearBurn", "darkerColor",
    "lighten",   "screen",   "colorDodge", "lighterColor", "overlay",    "softLight",
    "hardLight", "pinLight", "hardMix",    "difference",   "exclusion",  "subtract",
    "divide",    "hue",      "saturation", "color",        "luminosity"};
}

std::optional<BlendMode> blendModeFromRaw(int raw) {
    // The range is checked before the cast, so no number outside 0...22 becomes a BlendMode.
    if (raw < 0 || raw >= kBlendModeCount) {
        return std::nullopt;
    }
    return static_cast<BlendMode>(raw);
}

std::string_view blendModeName(BlendMode m) {
    return kNames[static_cast<int>(m)];
}

}  // namespace tolvane::image
