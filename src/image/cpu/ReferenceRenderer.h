#pragma once

#include "image/FloatRaster.h"
#include "image/Image.h"

namespace tolvane::image::cpu {

// Evaluates a recipe on the CPU in float, one pixel at a time, with the same formulas, the same
// sampling rules and the same blurred rasters as the GL renderer. Slow; meant as the reference
// that the GL output is tested against, and for small images.
//
// The result covers `region` snapped to the integer grid; pixel (i, j) is the image at
// (region.x + i + 0.5, region.y + j + 0.5), row 0 at the bottom.
FloatRaster renderReference(const Image& image, const Rect& region);

}  // namespace tolvane::image::cpu
