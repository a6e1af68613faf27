#pragma once

#include <array>
#include <memory>

#include "image/ColorCube.h"
#include "image/Image.h"

namespace tolvane::image {

enum class ChromaKeyColor { green, blue };

inline constexpr int kChromaKeyCubeDimension = 64;

// The key's mapping of one opaque colour (components 0...1): unpremultiplied red, green, blue
// and the new alpha.
std::array<double, 4> chromaKeyMapping(ChromaKeyColor key, double r, double g, double b);

// A fresh 64^3 cube of the mapping, entries premultiplied by their alpha.
std::shared_ptr<ColorCube> makeChromaKeyCube(ChromaKeyColor key);

// The process-wide cube of each key, built once on first use (thread-safe).
std::shared_ptr<const ColorCube> chromaKeyCube(ChromaKeyColor key);

// The keyed image, limited to the input's extent.
Image applyingChromaKey(const Image& image, ChromaKeyColor key);

}  // namespace tolvane::image
