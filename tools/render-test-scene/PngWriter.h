#pragma once

#include <string>

#include "image/FloatRaster.h"

// Writes premultiplied float pixels (row 0 at the bottom) as an 8-bit straight-alpha RGBA PNG.
bool writePng(const tolvane::image::FloatRaster& raster, const std::string& path,
              std::string& error);
