#pragma once

#include <QImage>

#include "image/Image.h"

namespace tolvane::output {

// Evaluates the recipe over `width` x `height` output pixels on the CPU and returns it as an
// opaque 8-bit picture, top row first, with every value clamped to the standard range.
QImage rasterPicture(const image::Image& image, int width, int height);

}  // namespace tolvane::output
