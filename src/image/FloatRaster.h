#pragma once

#include <vector>

#include "image/Geometry.h"
#include "image/Rgba.h"

namespace tolvane::image {

// Premultiplied float RGBA pixels of a rectangle on the integer grid. Row 0 is the bottom row
// (y upward, as in the working space and in GL framebuffers).
struct FloatRaster {
    int width = 0;
    int height = 0;
    double originX = 0;
    double originY = 0;
    std::vector<float> rgba;

    FloatRaster() = default;
    FloatRaster(int w, int h, double ox = 0, double oy = 0)
        : width(w),
          height(h),
          originX(ox),
          originY(oy),
          rgba(static_cast<std::size_t>(w) * h * 4, 0.0f) {}

    Rgba at(int x, int y) const {
        const float* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    void set(int x, int y, const Rgba& c) {
        float* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = c.a;
    }
    // Texel with transparent black outside the raster.
    Rgba texel(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            return {};
        }
        return at(x, y);
    }
    // Bilinear sample at a working-space point; transparent outside.
    Rgba sample(Point p) const;
};

}  // namespace tolvane::image
