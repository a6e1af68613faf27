#include <cstdio>
#include <cstring>
#include <string>

#include "ImageTestSupport.h"
#include "image/ColorLook.h"
#include "image/ColorMath.h"
#include "image/FinalColor.h"
#include "image/gl/LookedStills.h"

using namespace tolvane::image;
using namespace tolvane::image::testing;

namespace {

const CurvePoints kNeutralCurve;

// Every 8-bit level of each channel, opaque: red along x, green along y, blue in tiles.
std::shared_ptr<PixelBuffer> opaqueChart(PixelFormat format = PixelFormat::rgba8,
                                         bool opaque = true) {
    std::vector<Rgba> px;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 256; ++x) {
            px.push_back({x / 255.0f, (y * 8 + x % 8) / 255.0f, ((x / 8) * 8 + y % 8) / 255.0f, 1});
        }
    }
    auto b = rgbaPixels(256, 32, px, format == PixelFormat::rgba16 ? PixelFormat::rgba8 : format);
    if (format == PixelFormat::rgba16) {
        // The same levels in 16-bit words.
        auto wide = PixelBuffer::make(256, 32, format);
        for (std::size_t i = 0; i < b->bytes.size(); ++i) {
            const std::uint16_t v = static_cast<std::uint16_t>(b->bytes[i] * 257);
            std::memcpy(&wide->bytes[i * 2], &v, 2);
        }
        b = wide;
    }
    b->opaque = opaque;
    return b;
}

Image warmed(const Image& picture, double temperature) {
    const auto g = color::whiteBalanceGains(6500 + temperature * 3000, 10, 6500, 0);
    return picture.toLinearSrgb().channelGains(g[0], g[1], g[2]).fromLinearSrgb();
}

Image curved(const Image& picture, const CurvePoints& master, const CurvePoints& red = kNeutralCurve) {
    return picture.finalColor(finalColorParameters(master, red, kNeutralCurve, kNeutralCurve));
}

const Rect kRegion{0, 0, 256, 32};

// The render of a still that first draws it with its look applied.
constexpr int kOften = gl::LookedStills::kRendersUntilApplied;

// The last of `times` renders of the image.
FloatRaster drawn(gl::GlRenderer& r, const Image& image, int times) {
    FloatRaster out;
    for (int i = 0; i < times; ++i) {
        out = r.renderToRaster(image, kRegion);
    }
    return out;
}

}  // namespace

TEST(LookedStill, AnOpaqueStillsLookIsAppliedToItsLevelsWithinOneLevel) {
    REQUIRE_GL();
    const struct {
        const char* name;
        std::function<Image(const Image&)> look;
        bool applied;
    } looks[] = {
        {"warm under a lowered white",
         [](const Image& i) {
             return curved(warmed(i, 0.3), {0.03f, 1.1f, 0.95f});
         },
         true},
        {"gamma 1.3",
         [](const Image& i) {
             return curved(i, {0, 1.3f, 1});
         },
         true},
        {"steep square root",
         [](const Image& i) {
             return curved(i, {0, 0.5f, 1});
         },
         true},
        {"per-channel curve",
         [](const Image& i) {
             return curved(i, kNeutralCurve, {0, 1.1f, 0.95f});
         },
         true},
        // Red goes above 1, which the working space keeps: the levels go into a texture that
        // holds it.
        {"warm", [](const Image& i) { return warmed(i, 0.4); }, true},
        // Saturation mixes the channels.
        {"desaturated",
         [](const Image& i) { return i.toLinearSrgb().colorControls(0.5, 0, 1).fromLinearSrgb(); },
         false},
    };
    for (PixelFormat format : {PixelFormat::rgba8, PixelFormat::bgra8}) {
        const Image still = Image::fromPixels(opaqueChart(format));
        for (const auto& l : looks) {
            SCOPED_TRACE(std::string(l.name) + (format == PixelFormat::bgra8 ? ", BGRA" : ""));
            gl::GlRenderer r;
            const Image image = l.look(still);
            const FloatRaster ref = cpu::renderReference(image, kRegion);
            const FloatRaster out = drawn(r, image, kOften);
            ASSERT_FALSE(out.rgba.empty()) << r.lastError();
            EXPECT_EQ(r.lastStats().stillLooks, l.applied ? 1 : 0);
            // Each level rounded to 8 bits (at most half a level beyond 0...1 taken off), or to
            // 9-bit mantissas.
            EXPECT_LE(maxDifference(out, ref), l.applied ? 1.0f / 255 + 1e-5f : kBakedLookBound);
            std::printf("%-28s %s %.2f/255\n", l.name, l.applied ? "applied" : "in the shader",
                        maxDifference(out, ref) * 255);
        }
    }
}

TEST(LookedStill, IsUploadedOnceDrawnOftenAndGivenBackWhenNoLongerShown) {
    REQUIRE_GL();
    gl::GlRenderer r;
    auto buffer = opaqueChart();
    const Image lowered = curved(Image::fromPixels(buffer), {0.05f, 1, 0.9f});
    const Image gamma = curved(Image::fromPixels(buffer), {0, 1.2f, 1});
    const Image other = Image::fromPixels(opaqueChart());
    const struct {
        const char* step;
        const Image& image;
        int renders;
        // Of the last of those renders:
        int applied;
        int uploads;
        std::size_t held;  // sources held after it
    } steps[] = {
        // Drawn fewer times (a slider being dragged, a picture under nothing that moves) the
        // look stays in the shader, and the bare still is sent once.
        {"first frame", lowered, 1, 0, 1, 1},
        // While the rows with the look are on their way, the bare still is held beside them.
        {"until drawn often enough", lowered, kOften - 2, 0, 0, 2},
        // Then it is sent with the look applied, once, and drawn from that.
        {"drawn often enough", lowered, 1, 1, 1, 1},
        {"after", lowered, 5, 1, 0, 1},
        {"another look", gamma, 1, 0, 1, 1},
        {"that look drawn often enough", gamma, kOften - 1, 1, 1, 1},
        // Nothing of the still is held once it is not shown.
        {"another still", other, 1, 0, 1, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        for (int i = 0; i < s.renders; ++i) {
            // A new recipe each time, as each frame makes.
            const Image frame =
                s.image.cropped(kRegion).compositedOver(Image::constantColor({0, 0, 0, 1}));
            ASSERT_FALSE(r.renderToRaster(frame, kRegion).rgba.empty()) << r.lastError();
        }
        EXPECT_EQ(r.lastStats().stillLooks, s.applied);
        EXPECT_EQ(r.lastStats().uploads, s.uploads);
        EXPECT_EQ(r.uploadedSources(), s.held);
    }
}

TEST(LookedStill, ALiveSourcesPicturesAreNeverSentWithTheirLook) {
    REQUIRE_GL();
    gl::GlRenderer r;
    // A new picture every other render, as a live source at 30 a second gives a 60 Hz output.
    std::shared_ptr<PixelBuffer> picture;
    for (int i = 0; i < 2 * kOften; ++i) {
        if (i % 2 == 0) {
            picture = opaqueChart();
        }
        ASSERT_FALSE(r.renderToRaster(curved(Image::fromPixels(picture), {0.05f, 1, 0.9f}), kRegion)
                         .rgba.empty());
        EXPECT_EQ(r.lastStats().stillLooks, 0);
        EXPECT_EQ(r.lastStats().uploads, i % 2 == 0 ? 1 : 0);
    }
}

TEST(LookedStill, OnlyOpaque8BitStillsAreUploadedWithTheirLook) {
    REQUIRE_GL();
    const struct {
        const char* name;
        std::shared_ptr<PixelBuffer> buffer;
        gl::GlRenderer::LookBaking baking;
        int applied;
    } cases[] = {
        {"opaque 8-bit", opaqueChart(), gl::GlRenderer::LookBaking::whenCheaper, 1},
        {"with alpha", opaqueChart(PixelFormat::rgba8, false),
         gl::GlRenderer::LookBaking::whenCheaper, 0},
        {"16-bit", opaqueChart(PixelFormat::rgba16), gl::GlRenderer::LookBaking::whenCheaper, 0},
        {"looks never baked", opaqueChart(), gl::GlRenderer::LookBaking::never, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gl::GlRenderer r;
        r.setLookBaking(c.baking);
        const Image image = curved(Image::fromPixels(c.buffer), {0.03f, 1.1f, 0.95f});
        const FloatRaster ref = cpu::renderReference(image, kRegion);
        const FloatRaster out = drawn(r, image, kOften);
        EXPECT_EQ(r.lastStats().stillLooks, c.applied);
        EXPECT_LE(maxDifference(out, ref), kBakedLookBound);
    }
}

TEST(LookedStill, AKeptLookOverAStillIsServedByTheStillWithItsLook) {
    REQUIRE_GL();
    gl::GlRenderer r;
    const Image kept = curved(Image::fromPixels(opaqueChart()), {0.05f, 1, 0.9f}).kept();
    const Image frame = kept.compositedOver(Image::constantColor({0, 0, 0, 1}));
    const FloatRaster ref = cpu::renderReference(frame, kRegion);
    const struct {
        const char* step;
        int renders;
        int applied;
        int uploads;
        std::size_t keptTextures;
    } steps[] = {
        // Until the still has been drawn often enough the layer is kept as usual, drawn once
        // from the bare still.
        {"first frame", 1, 0, 1, 1},
        {"until drawn often enough", kOften - 2, 0, 0, 1},
        // Then the still with its look serves instead, and the kept copy goes.
        {"drawn often enough", 1, 1, 1, 0},
        {"after", 1, 1, 0, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        const FloatRaster out = drawn(r, frame, s.renders);
        ASSERT_FALSE(out.rgba.empty()) << r.lastError();
        EXPECT_EQ(r.lastStats().stillLooks, s.applied);
        EXPECT_EQ(r.lastStats().uploads, s.uploads);
        EXPECT_EQ(r.keptTextures(), s.keptTextures);
        EXPECT_LE(maxDifference(out, ref), kBakedLookBound);
    }
}

TEST(LookedStill, AStillReadBetweenItsPixelsHasItsLookAppliedAfterTheFiltering) {
    REQUIRE_GL();
    gl::GlRenderer r;
    // A steep curve over a chart of sharp edges, scaled up: between two pixels the look of the
    // filtered colour is far from the filtered looks.
    const Image looked = curved(Image::fromPixels(opaqueChart()), {0, 0.5f, 1});
    const Image frame = looked.transformed(AffineTransform::scale(1.5, 1.5))
                            .compositedOver(Image::constantColor({0, 0, 0, 1}));
    const FloatRaster ref = cpu::renderReference(frame, kRegion);
    for (int i = 0; i < kOften + 1; ++i) {
        const FloatRaster out = r.renderToRaster(frame, kRegion);
        ASSERT_FALSE(out.rgba.empty()) << r.lastError();
        EXPECT_LE(maxDifference(out, ref), 4e-3f) << "frame " << i;
    }
}
