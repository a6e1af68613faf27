/*
 * Renders an image recipe on the CPU one pixel at a time. Evaluator::sample recurses from a node
 * down through its inputs at a single point. It reads pixel buffers, video planes and cube entries
 * directly and applies the colour steps from ColorMath. A blur cannot be evaluated at one point,
 * so each blur node is rendered once over the area its RenderPlan assigns and cached in blurs_,
 * and later samples read that raster. renderReference builds the plan for the same integral region
 * it then samples at every pixel centre. Positions have y running upward, while rows in memory are
 * stored top first.
 */
#include "image/cpu/ReferenceRenderer.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

#include "image/ColorMath.h"
#include "image/HalfFloat.h"
#include "image/RenderPlan.h"

namespace tolvane::image::cpu {

namespace {

// Points outside the buffer give transparent black, so bilinear reads at the border fade toward
// zero. Rows are flipped: with height 4, yFromBottom 0 reads stored row 3.
Rgba fetchPixel(const PixelBuffer& b, int x, int yFromBottom) {
    if (x < 0 || yFromBottom < 0 || x >= b.width || yFromBottom >= b.height) {
        return {};
    }
    const int row = b.height - 1 - yFromBottom;
    const std::uint8_t* p = b.data() + static_cast<std::size_t>(row) * b.bytesPerRow +
                            x * bytesPerPixel(b.format);
    Rgba c;
    switch (b.format) {
        case PixelFormat::bgra8:
            // bgra8 bytes are reordered into R, G, B, A, and 8-bit values are divided by 255.
            c = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f};
            break;
        case PixelFormat::rgba8:
            c = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
            break;
        case PixelFormat::rgba16: {
            std::uint16_t v[4];
            std::memcpy(v, p, sizeof v);
            c = {v[0] / 65535.0f, v[1] / 65535.0f, v[2] / 65535.0f, v[3] / 65535.0f};
            break;
        }
        case PixelFormat::rgba16f: {
            std::uint16_t v[4];
            std::memcpy(v, p, sizeof v);
            c = {halfToFloat(v[0]), halfToFloat(v[1]), halfToFloat(v[2]), halfToFloat(v[3])};
            break;
        }
    }
    // The working space is premultiplied, so straight buffers are multiplied by alpha as they are
    // read.
    if (!b.premultiplied) {
        c = {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
    }
    return c;
}

float mixf(float a, float b, float t) {
    return a + (b - a) * t;
}

Rgba bilinearPixels(const PixelBuffer& b, Point p) {
    // Subtracting 0.5 puts whole numbers on pixel centres. x 2.5 gives x0 2 and tx 0, which is
    // pixel 2 exactly, while x 3.0 gives tx 0.5, halfway between pixels 2 and 3.
    const double u = p.x - 0.5, v = p.y - 0.5;
    const double fx = std::floor(u), fy = std::floor(v);
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const float tx = static_cast<float>(u - fx), ty = static_cast<float>(v - fy);
    const Rgba a = fetchPixel(b, x0, y0), c1 = fetchPixel(b, x0 + 1, y0),
               c2 = fetchPixel(b, x0, y0 + 1), d = fetchPixel(b, x0 + 1, y0 + 1);
    auto bil = [&](float pa, float pb, float pc, float pd) {
        return mixf(mixf(pa, pb, tx), mixf(pc, pd, tx), ty);
    };
    return {bil(a.r, c1.r, c2.r, d.r), bil(a.g, c1.g, c2.g, d.g), bil(a.b, c1.b, c2.b, d.b),
            bil(a.a, c1.a, c2.a, d.a)};
}

// One channel of a plane as the GPU reads it (word / 255 or / 65535), clamped to the plane's
// edge; rows stored top first.
float planeValue(const VideoFrame& f, int plane, int channel, int x, int yFromBottom) {
    const VideoPlane& pl = f.planes[plane];
    const int w = f.planeWidthFor(plane), h = f.planeHeightFor(plane);
    // Clamping repeats the plane's edge samples rather than returning zero as fetchPixel does.
    x = std::clamp(x, 0, w - 1);
    yFromBottom = std::clamp(yFromBottom, 0, h - 1);
    // The signed stride steps rows correctly whether the plane is stored top down or bottom up,
    // since data is always the top row.
    const std::uint8_t* at = pl.data +
                             static_cast<std::ptrdiff_t>(h - 1 - yFromBottom) * pl.stride +
                             (x * pl.channels + channel) * pl.bytesPerChannel;
    if (pl.bytesPerChannel == 1) {
        return at[0] / 255.0f;
    }
    // 16-bit words are assembled byte by byte in the order bigEndian says, not read in the
    // machine's own order.
    const unsigned word = f.bigEndian ? (at[0] << 8 | at[1]) : (at[1] << 8 | at[0]);
    return static_cast<float>(word) / 65535.0f;
}

// Bilinear filtering of one channel at (u, v) in the plane's own pixel units.
float planeBilinear(const VideoFrame& f, int plane, int channel, double u, double v) {
    // The same half-pixel shift as bilinearPixels, in the plane's own pixel units.
    u -= 0.5;
    v -= 0.5;
    const double fx = std::floor(u), fy = std::floor(v);
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const float tx = static_cast<float>(u - fx), ty = static_cast<float>(v - fy);
    auto s = [&](int x, int y) { return planeValue(f, plane, channel, x, y); };
    return mixf(mixf(s(x0, y0), s(x0 + 1, y0), tx), mixf(s(x0, y0 + 1), s(x0 + 1, y0 + 1), tx), ty);
}

// High-dynamic-range colour to the sRGB-encoded working space (extended range).
color::Vec3 videoToWorking(color::Vec3 rgb, VideoTransfer transfer) {
    // SDR values are used as they are, as working-space values.
    if (transfer == VideoTransfer::sdr) {
        return rgb;
    }
    if (transfer == VideoTransfer::pq) {
        for (float& v : rgb)
            v = color::pqToRelative(v);
    } else {
        rgb = color::hlgToRelative(rgb);
    }
    // PQ is decoded channel by channel and HLG on the whole triple. Both then go from BT.2020 to
    // sRGB primaries and are re-encoded with the sRGB curve.
    rgb = color::bt2020ToSrgbPrimaries(rgb);
    for (float& v : rgb)
        v = color::linearToSrgb(v);
    return rgb;
}

Rgba sampleVideo(const VideoFrame& f, const Rect& extent, Point p) {
    // A video node is transparent outside its extent.
    if (!extent.contains(p)) {
        return {};
    }
    const float scale = f.codeScale();
    const YuvConversion k = yuvConversion(f.matrix, f.range, f.depth);
    const bool ycbcr = f.model == VideoColourModel::ycbcr;
    // Absent chroma starts at the chroma offset, so it subtracts to zero and reads as neutral.
    // Absent alpha starts at 1, and all values are in code units.
    float raw[4] = {0, ycbcr ? k.cOffset : 0, ycbcr ? k.cOffset : 0, 1};
    for (int c = 0; c < 4; ++c) {
        const VideoComponent& component = f.components[c];
        if (!component.present()) {
            continue;
        }
        // Planes are sited from the top row; the plane is read from its bottom row up.
        const PlaneMapping m = f.planeMappingFor(component.plane);
        const double u = p.x * m.scaleX + m.offsetX;
        // Mappings are measured from the top, so (height - y) gives the distance from the top,
        // which is mapped and then turned back into the plane's bottom-up position. For an
        // unsubsampled plane of height 100, y 99.5 gives v 99.5, the top row.
        const double v =
            f.planeHeightFor(component.plane) - ((f.height - p.y) * m.scaleY + m.offsetY);
        // scale turns texture-normalised words into code-normalised values, the unit that
        // yuvConversion expects.
        raw[c] = planeBilinear(f, component.plane, component.channel, u, v) * scale;
    }
    color::Vec3 rgb{raw[0], raw[1], raw[2]};
    if (ycbcr) {
        // Offsets come off before the matrix; RGB frames skip this and keep their values as read.
        const float yy = raw[0] - k.yOffset, cb = raw[1] - k.cOffset, cr = raw[2] - k.cOffset;
        for (int i = 0; i < 3; ++i) {
            rgb[i] = k.m[i][0] * yy + k.m[i][1] * cb + k.m[i][2] * cr;
        }
    }
    rgb = videoToWorking(rgb, f.transfer);
    if (!f.hasAlpha()) {
        return {rgb[0], rgb[1], rgb[2], 1.0f};
    }
    // Video alpha is straight and may fall outside 0 to 1, so it is clamped and the colour is
    // multiplied by it here.
    return color::premultiplied(rgb, std::clamp(raw[3], 0.0f, 1.0f));
}

Rgba cubeLookup(const ColorCube& cube, const Rgba& c) {
    // The cube is indexed by straight colour, not by premultiplied values.
    const auto u = color::unpremultiplied(c);
    const int n = cube.dimension;
    float idx[3];
    int i0[3];
    float t[3];
    for (int i = 0; i < 3; ++i) {
        // Each channel is clamped to 0 to 1 and scaled onto the grid. i0 is capped at n - 2 so
        // that i0 + 1 stays inside: with n 17, a value of 1.0 gives idx 16, i0 15 and t 1.
        idx[i] = std::clamp(u[i], 0.0f, 1.0f) * static_cast<float>(n - 1);
        i0[i] = std::min(static_cast<int>(std::floor(idx[i])), n - 2);
        t[i] = idx[i] - static_cast<float>(i0[i]);
    }
    float out[4] = {0, 0, 0, 0};
    for (int corner = 0; corner < 8; ++corner) {
        const int dx = corner & 1, dy = (corner >> 1) & 1, dz = (corner >> 2) & 1;
        const float w = (dx ? t[0] : 1 - t[0]) * (dy ? t[1] : 1 - t[1]) * (dz ? t[2] : 1 - t[2]);
        // Red varies fastest, then green, then blue, with four floats per entry.
        const std::size_t e = (static_cast<std::size_t>(i0[2] + dz) * n * n +
                               static_cast<std::size_t>(i0[1] + dy) * n + (i0[0] + dx)) *
                              4;
        for (int k = 0; k < 4; ++k) {
            out[k] += w * cube.entries[e + k];
        }
    }
    // Entries are premultiplied by their own alpha; the input's coverage multiplies on top.
    return {out[0] * c.a, out[1] * c.a, out[2] * c.a, out[3] * c.a};
}

class Evaluator {
  public:
    Evaluator(const NodePtr& root, const Rect& region) : plan_(root, region) {}

    Rgba sample(const Node& n, Point p) {
        switch (n.kind) {
            case NodeKind::pixels:
                return bilinearPixels(*n.pixels, p);
            case NodeKind::video:
                return sampleVideo(*n.video, n.extent, p);
            case NodeKind::constant:
                // An empty extent yields transparent black whatever colour is set.
                return n.extent.isEmpty() ? Rgba{} : n.color;
            case NodeKind::crop:
                return n.rect.contains(p) ? sample(*n.inputs[0], p) : Rgba{};
            case NodeKind::affine: {
                Point q = n.inverse.apply(p);
                if (n.sampling == Sampling::nearest) {
                    // Nearest sampling moves the source point to the centre of its pixel, so the
                    // bilinear read returns that pixel alone.
                    q = {std::floor(q.x) + 0.5, std::floor(q.y) + 0.5};
                }
                return sample(*n.inputs[0], q);
            }
            case NodeKind::perspective: {
                Point q;
                // Where the inverse homography has no result, the output is transparent.
                if (!n.homographyInverse.apply(p, q)) {
                    return {};
                }
                return sample(*n.inputs[0], q);
            }
            case NodeKind::clampToExtent: {
                const Rect& e = n.inputs[0]->extent;
                // Clamping to the outermost pixel centres repeats the edge pixels outward without
                // any fade from the bilinear border.
                Point q{std::clamp(p.x, e.minX() + 0.5, e.maxX() - 0.5),
                        std::clamp(p.y, e.minY() + 0.5, e.maxY() - 0.5)};
                return sample(*n.inputs[0], q);
            }
            case NodeKind::blend:
                return color::blend(n.kernel, sample(*n.inputs[0], p), sample(*n.inputs[1], p));
            case NodeKind::toLinear: {
                Rgba c = sample(*n.inputs[0], p);
                // The transfer curve acts on straight colour, and the result is premultiplied
                // again by the unchanged alpha.
                auto u = color::unpremultiplied(c);
                for (float& v : u)
                    v = color::srgbToLinear(v);
                return color::premultiplied(u, c.a);
            }
            case NodeKind::fromLinear: {
                Rgba c = sample(*n.inputs[0], p);
                auto u = color::unpremultiplied(c);
                for (float& v : u)
                    v = color::linearToSrgb(v);
                return color::premultiplied(u, c.a);
            }
            case NodeKind::channelGain:
                return color::applyGains(
                    sample(*n.inputs[0], p),
                    {static_cast<float>(n.values[0]), static_cast<float>(n.values[1]),
                     static_cast<float>(n.values[2])});
            case NodeKind::vibrance:
                return color::vibrance(sample(*n.inputs[0], p), static_cast<float>(n.values[0]));
            case NodeKind::colorControls:
                return color::colorControls(
                    sample(*n.inputs[0], p), static_cast<float>(n.values[0]),
                    static_cast<float>(n.values[1]), static_cast<float>(n.values[2]));
            case NodeKind::colorCube:
                return cubeLookup(*n.cube, sample(*n.inputs[0], p));
            case NodeKind::finalColor:
                return color::finalColor(sample(*n.inputs[0], p), n.finalColor);
            case NodeKind::gaussianBlur:
            case NodeKind::bokehBlur:
                // Blurs are read from the cached raster, not evaluated at the point.
                return blurred(n).sample(p);
            case NodeKind::keep:
                return sample(*n.inputs[0], p);
        }
        return {};
    }

  private:
    FloatRaster rasterOf(const Node& n, const Rect& r) {
        FloatRaster out(static_cast<int>(r.width), static_cast<int>(r.height), r.x, r.y);
        for (int j = 0; j < out.height; ++j) {
            for (int i = 0; i < out.width; ++i) {
                // Samples at pixel centres, with the raster's origin at the rect's corner.
                out.set(i, j, sample(n, {r.x + i + 0.5, r.y + j + 0.5}));
            }
        }
        return out;
    }

    const FloatRaster& blurred(const Node& n) {
        // Each blur node is rendered once per Evaluator, keyed by its address. The returned
        // reference stays valid across later inserts into blurs_ because the map keeps its
        // elements where they are.
        auto it = blurs_.find(&n);
        if (it != blurs_.end()) {
            return it->second;
        }
        // The plan's region is the union of what every reader of this blur needs, so one raster
        // serves them all.
        const Rect outRect = plan_.region(&n);
        const Node& in = *n.inputs[0];
        const Rect inRect = rasterRegion(inputRegion(n, outRect, 0), in.extent);
        // Filling the source samples the input recursively, so a blur of a blur fills the inner
        // node's cache first.
        const FloatRaster src = rasterOf(in, inRect);
        FloatRaster out(static_cast<int>(outRect.width), static_cast<int>(outRect.height),
                        outRect.x, outRect.y);
        if (n.kind == NodeKind::gaussianBlur) {
            gaussian(n.values[0], src, out);
        } else {
            bokeh(n, src, out);
        }
        return blurs_.emplace(&n, std::move(out)).first->second;
    }

    static void gaussian(double sigma, const FloatRaster& src, FloatRaster& out) {
        const int reach = gaussianReach(sigma);
        const float inv = 1.0f / gaussianNorm(sigma);
        const float s2 = static_cast<float>(sigma * sigma);
        // Horizontal pass over the source's rows, limited to the output's columns.
        FloatRaster mid(out.width, src.height, out.originX, src.originY);
        // Both regions lie on the integer grid, so the column offset of out within src is a whole
        // number.
        const int dx = static_cast<int>(out.originX - src.originX);
        for (int j = 0; j < mid.height; ++j) {
            for (int i = 0; i < mid.width; ++i) {
                float acc[4] = {0, 0, 0, 0};
                for (int k = -reach; k <= reach; ++k) {
                    // Each tap is divided by the norm so that the taps sum to 1 and flat areas
                    // keep their value.
                    const float w = std::exp(-0.5f * static_cast<float>(k * k) / s2) * inv;
                    const Rgba c = src.texel(i + dx + k, j);
                    acc[0] += w * c.r;
                    acc[1] += w * c.g;
                    acc[2] += w * c.b;
                    acc[3] += w * c.a;
                }
                mid.set(i, j, {acc[0], acc[1], acc[2], acc[3]});
            }
        }
        // The vertical pass reads mid's rows at out's row offset within it.
        const int dy = static_cast<int>(out.originY - mid.originY);
        for (int j = 0; j < out.height; ++j) {
            for (int i = 0; i < out.width; ++i) {
                float acc[4] = {0, 0, 0, 0};
                for (int k = -reach; k <= reach; ++k) {
                    const float w = std::exp(-0.5f * static_cast<float>(k * k) / s2) * inv;
                    const Rgba c = mid.texel(i, j + dy + k);
                    acc[0] += w * c.r;
                    acc[1] += w * c.g;
                    acc[2] += w * c.b;
                    acc[3] += w * c.a;
                }
                out.set(i, j, {acc[0], acc[1], acc[2], acc[3]});
            }
        }
    }

    static void bokeh(const Node& n, const FloatRaster& src, FloatRaster& out) {
        const float radius = static_cast<float>(n.values[0]);
        const float ring = static_cast<float>(n.values[1]);
        const float ringSize = static_cast<float>(n.values[2]);
        const float soft = static_cast<float>(n.values[3]);
        // A square of taps out to the reach; taps whose disc weight is not positive are skipped.
        const int reach = bokehReach(n.values[0], n.values[3]);
        const int ox = static_cast<int>(out.originX - src.originX);
        const int oy = static_cast<int>(out.originY - src.originY);
        for (int j = 0; j < out.height; ++j) {
            for (int i = 0; i < out.width; ++i) {
                float acc[4] = {0, 0, 0, 0};
                float sum = 0;
                for (int v = -reach; v <= reach; ++v) {
                    for (int u = -reach; u <= reach; ++u) {
                        const float d = std::sqrt(static_cast<float>(u * u + v * v));
                        const float w = bokehWeight(d, radius, ring, ringSize, soft);
                        if (w <= 0)
                            continue;
                        const Rgba c = src.texel(i + ox + u, j + oy + v);
                        acc[0] += w * c.r;
                        acc[1] += w * c.g;
                        acc[2] += w * c.b;
                        acc[3] += w * c.a;
                        sum += w;
                    }
                }
                // Dividing by the summed weights keeps a flat area unchanged whatever the ring
                // boost is.
                out.set(i, j, {acc[0] / sum, acc[1] / sum, acc[2] / sum, acc[3] / sum});
            }
        }
    }

    // Built in the constructor before any sample is taken, and it gives every blur node its
    // region.
    RenderPlan plan_;
    std::unordered_map<const Node*, FloatRaster> blurs_;
};

}  // namespace

FloatRaster renderReference(const Image& image, const Rect& region) {
    // The region is snapped to the integer grid; an empty or infinite request yields an empty
    // raster.
    const Rect r = region.integral();
    if (r.isEmpty() || r.isInfinite()) {
        return {};
    }
    // The plan is built for the same rect that is sampled below, so blur rasters cover the pixels
    // this render reads.
    Evaluator ev(image.node(), r);
    FloatRaster out(static_cast<int>(r.width), static_cast<int>(r.height), r.x, r.y);
    for (int j = 0; j < out.height; ++j) {
        for (int i = 0; i < out.width; ++i) {
            // Samples the root at each pixel centre, bottom row first, since the raster's origin
            // is its minimum corner.
            out.set(i, j, ev.sample(*image.node(), {r.x + i + 0.5, r.y + j + 0.5}));
        }
    }
    return out;
}

}  // namespace tolvane::image::cpu
