/*
 * Shared helpers for the image tests. A headless GL context and renderer are made once, and every
 * GL test begins with the REQUIRE_GL macro to reach them. rgbaPixels builds small premultiplied
 * 8-bit buffers, and fixtureImage uses it to build a fixed picture. maxDifference decides whether
 * two rasters match, while describeDifference only reports where the largest difference lies.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "VideoFrameSupport.h"
#include "image/FloatRaster.h"
#include "image/HalfFloat.h"
#include "image/Image.h"
#include "image/cpu/ReferenceRenderer.h"
#include "image/gl/GlRenderer.h"
#include "image/gl/HeadlessGlContext.h"

namespace tolvane::image::testing {

// One headless context and renderer for the whole test binary. Tests that need GL fail (they
// do not skip) when no context can be made.
struct GlFixture {
    // Null when creation failed, in which case error holds the reason.
    std::unique_ptr<gl::HeadlessGlContext> context;
    // Made only when the context exists, so a non-null renderer also means a non-null context;
    // REQUIRE_GL relies on this before calling makeCurrent.
    std::unique_ptr<gl::GlRenderer> renderer;
    std::string error;

    static GlFixture& shared() {
        // A function-local static set up by an immediately invoked lambda. The context is created
        // on first use and kept for the rest of the run, and a failed creation is not retried.
        static GlFixture f = [] {
            GlFixture g;
            g.context = gl::HeadlessGlContext::create(g.error);
            if (g.context) {
                g.renderer = std::make_unique<gl::GlRenderer>();
            }
            return g;
        }();
        return f;
    }
};

// Declares glf in the calling test's scope. ASSERT_TRUE returns on failure, so the macro only fits
// void test bodies, and makeCurrent is reached only when a renderer exists.
#define REQUIRE_GL()                                                      \
    auto& glf = ::tolvane::image::testing::GlFixture::shared();           \
    ASSERT_TRUE(glf.renderer) << "no headless GL context: " << glf.error; \
    ASSERT_TRUE(glf.context->makeCurrent())

// Straight-alpha RGBA8 pixels, rows given top first.
inline std::shared_ptr<PixelBuffer> rgbaPixels(int w, int h, const std::vector<Rgba>& straight,
                                               PixelFormat format = PixelFormat::rgba8) {
    // Indexing assumes 4 bytes per pixel and at least w*h entries in straight.
    auto b = PixelBuffer::make(w, h, format, true);
    for (int i = 0; i < w * h; ++i) {
        const Rgba& c = straight[static_cast<std::size_t>(i)];
        // Clamps to 0..1 and rounds to one of 256 levels. For example, red 0.5 at alpha 0.5 gives
        // 0.25, stored as 64.
        auto q = [](float v) {
            return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
        };
        // store premultiplied, rounding the premultiplied value
        std::uint8_t r = q(c.r * c.a), g = q(c.g * c.a), bl = q(c.b * c.a), a = q(c.a);
        std::uint8_t* p = &b->bytes[static_cast<std::size_t>(i) * 4];
        if (format == PixelFormat::bgra8) {
            p[0] = bl, p[1] = g, p[2] = r, p[3] = a;
        } else {
            p[0] = r, p[1] = g, p[2] = bl, p[3] = a;
        }
    }
    return b;
}

// A small fixture with opaque, half and fully transparent pixels, greys and asymmetric
// colours, so that a swapped channel or a premultiplication fault shows.
inline Image fixtureImage(int w = 8, int h = 6) {
    std::vector<Rgba> px;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Alpha cycles along the diagonals: 1 where (x+y) % 3 is 0, 0.5 where it is 1, and 0
            // where it is 2.
            const float alpha = (x + y) % 3 == 0 ? 1.0f : (x + y) % 3 == 1 ? 0.5f : 0.0f;
            const float r = 0.1f + 0.8f * static_cast<float>(x) / static_cast<float>(w - 1);
            const float g = 0.9f - 0.7f * static_cast<float>(y) / static_cast<float>(h - 1);
            const float b = (x * 7 + y * 3) % 5 / 4.0f;
            if ((x + y) % 4 == 0) {
                px.push_back({0.5f, 0.5f, 0.5f, alpha});  // grey
            } else {
                px.push_back({r, g, b, alpha});
            }
        }
    }
    // The first row's pixels 1 to 3 become opaque pure red, green and blue; pixel 0 stays an
    // opaque grey.
    px[1] = {1.0f, 0.0f, 0.0f, 1.0f};
    px[2] = {0.0f, 1.0f, 0.0f, 1.0f};
    px[3] = {0.0f, 0.0f, 1.0f, 1.0f};
    return Image::fromPixels(rgbaPixels(w, h, px));
}

inline float maxDifference(const FloatRaster& a, const FloatRaster& b) {
    // Different sizes give infinity, so any check against a finite tolerance fails. Equal sizes
    // are taken to mean equal rgba lengths.
    if (a.width != b.width || a.height != b.height) {
        return INFINITY;
    }
    float m = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) {
        m = std::max(m, std::abs(a.rgba[i] - b.rgba[i]));
    }
    return m;
}

inline std::string describeDifference(const FloatRaster& gl, const FloatRaster& ref) {
    // worst starts at -1 and stays there only when ref has no pixels. A strict comparison keeps
    // the first pixel when several tie.
    float worst = -1;
    int wx = 0, wy = 0;
    for (int y = 0; y < ref.height; ++y) {
        for (int x = 0; x < ref.width; ++x) {
            Rgba a = gl.at(x, y), b = ref.at(x, y);
            float d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b),
                                std::abs(a.a - b.a)});
            if (d > worst) {
                worst = d, wx = x, wy = y;
            }
        }
    }
    if (worst < 0)
        return "sizes differ";
    Rgba a = gl.at(wx, wy), b = ref.at(wx, wy);
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "worst at (%d,%d): gl (%.4f %.4f %.4f %.4f) ref (%.4f %.4f %.4f %.4f)", wx, wy,
                  a.r, a.g, a.b, a.a, b.r, b.g, b.b, b.a);
    return buf;
}

// Each channel must be within tol, inclusive. On failure the result prints both colours when used
// in EXPECT_TRUE.
inline ::testing::AssertionResult rgbaNear(const Rgba& a, const Rgba& b, float tol) {
    if (std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol &&
        std::abs(a.a - b.a) <= tol) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << a.r << ", " << a.g << ", " << a.b << ", " << a.a << ") vs (" << b.r << ", "
           << b.g << ", " << b.b << ", " << b.a << ")";
}

}  // namespace tolvane::image::testing
