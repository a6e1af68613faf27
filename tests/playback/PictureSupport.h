#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/Image.h"
#include "image/PixelBuffer.h"
#include "image/cpu/ReferenceRenderer.h"

// Small fixture pictures and the ways the playback tests read processed pictures back through
// the CPU reference evaluator.
namespace tolvane::playback::testing {

// Opaque picture of w x h pixels (both even) in four blocks: red top left, green top right,
// blue bottom left, yellow bottom right. A wrong turn, mirror or placement shows as other
// corner colours or another covered rectangle.
inline image::Image quadrants(int w, int h) {
    auto buffer = image::PixelBuffer::make(w, h, image::PixelFormat::rgba8, true);
    for (int row = 0; row < h; ++row) {  // top row first
        for (int x = 0; x < w; ++x) {
            const bool top = row < h / 2;
            const bool left = x < w / 2;
            std::uint8_t* p = &buffer->bytes[(static_cast<std::size_t>(row) * w + x) * 4];
            const int r = (top && left) || (!top && !left) ? 255 : 0;
            const int g = !left ? 255 : 0;
            const int b = !top && left ? 255 : 0;
            p[0] = static_cast<std::uint8_t>(r);
            p[1] = static_cast<std::uint8_t>(g);
            p[2] = static_cast<std::uint8_t>(b);
            p[3] = 255;
        }
    }
    return image::Image::fromPixels(buffer);
}

// One opaque colour over w x h pixels at the origin.
inline image::Image solid(int w, int h, image::Rgba straight) {
    auto buffer = image::PixelBuffer::make(w, h, image::PixelFormat::rgba8, true);
    for (int i = 0; i < w * h; ++i) {
        std::uint8_t* p = &buffer->bytes[static_cast<std::size_t>(i) * 4];
        p[0] = static_cast<std::uint8_t>(std::lround(straight.r * 255));
        p[1] = static_cast<std::uint8_t>(std::lround(straight.g * 255));
        p[2] = static_cast<std::uint8_t>(std::lround(straight.b * 255));
        p[3] = 255;
    }
    return image::Image::fromPixels(buffer);
}

inline image::Rgba pixelAt(const image::Image& picture, double x, double y) {
    return image::cpu::renderReference(picture, {std::floor(x), std::floor(y), 1, 1}).at(0, 0);
}

// The name of a fixture colour at a point: R, G, B, Y, K (black), W (white), . (transparent),
// ? for anything else.
inline char colourAt(const image::Image& picture, double x, double y) {
    const image::Rgba c = pixelAt(picture, x, y);
    auto near = [](float v, float want) { return std::fabs(v - want) < 0.02f; };
    if (near(c.a, 0) && near(c.r, 0) && near(c.g, 0) && near(c.b, 0)) {
        return '.';
    }
    if (!near(c.a, 1)) {
        return '?';
    }
    struct Named {
        char name;
        float r, g, b;
    };
    for (const Named& n : {Named{'R', 1, 0, 0}, Named{'G', 0, 1, 0}, Named{'B', 0, 0, 1},
                           Named{'Y', 1, 1, 0}, Named{'K', 0, 0, 0}, Named{'W', 1, 1, 1}}) {
        if (near(c.r, n.r) && near(c.g, n.g) && near(c.b, n.b)) {
            return n.name;
        }
    }
    return '?';
}

// The smallest rectangle of pixels within `region` whose alpha exceeds one half: where the
// picture is placed, independent of the soft edge that linear sampling leaves.
inline std::optional<image::Rect> coverage(const image::Image& picture, const image::Rect& region) {
    const image::FloatRaster raster = image::cpu::renderReference(picture, region);
    int minX = raster.width, minY = raster.height, maxX = -1, maxY = -1;
    for (int y = 0; y < raster.height; ++y) {
        for (int x = 0; x < raster.width; ++x) {
            if (raster.at(x, y).a > 0.5f) {
                minX = std::min(minX, x);
                minY = std::min(minY, y);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (maxX < 0) {
        return std::nullopt;
    }
    return image::Rect{raster.originX + minX, raster.originY + minY,
                       static_cast<double>(maxX - minX + 1), static_cast<double>(maxY - minY + 1)};
}

// The colours at the centres of the four quarters of `r`: top left, top right, bottom left,
// bottom right.
inline std::string corners(const image::Image& picture, const image::Rect& r) {
    const double left = r.x + r.width / 4, right = r.x + 3 * r.width / 4;
    const double bottom = r.y + r.height / 4, top = r.y + 3 * r.height / 4;
    return {colourAt(picture, left, top), colourAt(picture, right, top),
            colourAt(picture, left, bottom), colourAt(picture, right, bottom)};
}

// Every node of the recipe of the given kind, each once.
inline std::vector<const image::Node*> nodesOf(const image::Image& picture, image::NodeKind kind) {
    std::vector<const image::Node*> found, seen, stack{picture.node().get()};
    while (!stack.empty()) {
        const image::Node* n = stack.back();
        stack.pop_back();
        if (std::find(seen.begin(), seen.end(), n) != seen.end()) {
            continue;
        }
        seen.push_back(n);
        if (n->kind == kind) {
            found.push_back(n);
        }
        for (const auto& input : n->inputs) {
            stack.push_back(input.get());
        }
    }
    return found;
}

}  // namespace tolvane::playback::testing
