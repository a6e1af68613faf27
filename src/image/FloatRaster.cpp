/*
 * Reconstructs a premultiplied raster continuously by bilinear interpolation. Texel centres lie at
 * origin + i + 0.5.
 */
#include "image/FloatRaster.h"

#include <cmath>

namespace tolvane::image {

Rgba FloatRaster::sample(Point p) const {
    // The shift puts texel centres on whole numbers; example: p.x = originX + 2.75 gives u = 2.25,
    // so texels 2 and 3 are mixed with weight 0.25, and outside texels blend transparent black
    // into the border.
    const double u = p.x - originX - 0.5, v = p.y - originY - 0.5;
    const double fx = std::floor(u), fy = std::floor(v);
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const float tx = static_cast<float>(u - fx), ty = static_cast<float>(v - fy);
    const Rgba a = texel(x0, y0), b = texel(x0 + 1, y0), c = texel(x0, y0 + 1),
               d = texel(x0 + 1, y0 + 1);
    auto mix = [](float p0, float p1, float t) { return p0 + (p1 - p0) * t; };
    auto bil = [&](float pa, float pb, float pc, float pd) {
        return mix(mix(pa, pb, tx), mix(pc, pd, tx), ty);
    };
    return {bil(a.r, b.r, c.r, d.r), bil(a.g, b.g, c.g, d.g), bil(a.b, b.b, c.b, d.b),
            bil(a.a, b.a, c.a, d.a)};
}

}  // namespace tolvane::image
