#include <functional>
#include <string>

#include "ImageTestSupport.h"
#include "VideoFrameSupport.h"
#include "image/ColorLook.h"
#include "image/ColorMath.h"
#include "image/FinalColor.h"

using namespace tolvane::image;
using namespace tolvane::image::testing;

namespace {

constexpr int kW = 24, kH = 16;
const Rect kFrame{0, 0, kW, kH};

// An 8-bit 4:2:0 picture of the frame's size, luma rising across it, chroma along both axes.
Image video() {
    auto frame = makeVideoFrame(yuvLayout(kW, kH, 1, 1, 8), [](int plane, int x, int row, int c) {
        return plane == 0 ? 30 + x * 8 : 128 + (c == 0 ? 3 * x - 18 : 24 - 3 * row);
    });
    return Image::fromVideoFrame(frame);
}

// The frame's background: opaque, with colours that differ from pixel to pixel.
Image still() {
    std::vector<Rgba> px;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            px.push_back({0.1f + 0.035f * x, 0.9f - 0.05f * y, (x * 5 + y * 3) % 7 / 6.0f, 1});
        }
    }
    return Image::fromPixels(rgbaPixels(kW, kH, px));
}

// An upper layer with clear and half-covered pixels (fixtureImage) placed at (x, y).
Image layer(int w, int h, double x, double y) {
    return fixtureImage(w, h).transformed(AffineTransform::translation(x, y));
}

Image withLook(const Image& picture) {
    const auto g = color::whiteBalanceGains(6500 + 0.3 * 3000, 10, 6500, 0);
    return picture.toLinearSrgb()
        .channelGains(g[0], g[1], g[2])
        .fromLinearSrgb()
        .finalColor(
            finalColorParameters({0.03f, 1.1f, 0.97f}, {0, 1, 1}, {0, 1, 1}, {0, 0.95f, 1}));
}

Image overBlack(const Image& picture) {
    return picture.compositedOver(Image::constantColor({0, 0, 0, 1}));
}

struct Case {
    const char* name;
    std::function<Image()> make;
    Rect region;
    int rectangles;  // the split pass's rectangles, 0 when none is split
    float tolerance;
};

// GL results go through RGBA16F intermediates and the software rasteriser's 8-bit filter
// weights; video and perspective reads add a little more.
constexpr float kTol = 4e-3f, kVideoTol = 1e-2f;

const Case kCases[] = {
    // Left half video, right half the still; the frame is larger than the still, so the pass
    // lands at an offset in it.
    {"cropped video over a still, drawn at an offset",
     [] {
         return video().cropped({0, 0, kW / 2, kH}).compositedOver(still());
     },
     {-4, -3, kW + 8, kH + 6},
     2,
     kVideoTol},
    {"cropped video over a still, with a look",
     [] {
         return overBlack(withLook(video().cropped({0, 0, kW / 2, kH}).compositedOver(still())));
     },
     kFrame, 2, kVideoTol},
    // Inside the frame on every side: a band below, one above, and three across the middle.
    {"moved and turned layer",
     [] {
         return overBlack(fixtureImage(8, 6)
                              .transformed(AffineTransform::rotation(0.3).then(
                                  AffineTransform::translation(9, 4)))
                              .compositedOver(still()));
     },
     kFrame, 5, 1.5e-2f},
    {"perspective-mapped layer",
     [] {
         return overBlack(fixtureImage(8, 6)
                              .perspectiveTransformed({5, 12}, {17, 13}, {15, 3}, {4, 2})
                              .compositedOver(still()));
     },
     kFrame, 5, 8e-3f},
    // Off the left and the top: the band below it, and beside it on the right.
    {"layer partly off the frame",
     [] { return overBlack(layer(8, 6, -3, 12).compositedOver(still())); }, kFrame, 3, kTol},
    {"layer covering the whole frame",
     [] { return overBlack(layer(kW + 4, kH + 4, -2, -2).compositedOver(still())); }, kFrame, 0,
     kTol},
    {"layer leaving only a sliver bare",
     [] { return overBlack(layer(kW, kH, 1, 0).compositedOver(still())); }, kFrame, 0, kTol},
    // A mask clears the background where its upper layer is clear: it is never left out, and
    // its edges are no reason to cut.
    {"masked layer",
     [] { return layer(8, 6, 4, 4).composited(CompositeOp::destinationIn, still()); }, kFrame, 0,
     kTol},
    // Layers on the left half and the top right cut the frame into the left half and the two
    // quarters on the right; a masked layer on the bottom right is clear in the left half and
    // the top right, where the layers above show it through their clear pixels.
    {"mask below layers that cut the frame",
     [] {
         const Image masked =
             layer(kW / 2, kH / 2, kW / 2, 0)
                 .composited(CompositeOp::sourceIn, Image::constantColor({0.2f, 0.6f, 0.3f, 1}));
         return layer(kW / 2, kH, 0, 0)
             .compositedOver(layer(kW / 2, kH / 2, kW / 2, kH / 2).compositedOver(masked));
     },
     kFrame, 3, kTol},
    // The split pass is drawn into textures: a kept result, and the input of a blur.
    {"kept cropped video over a still",
     [] {
         return overBlack(video().cropped({0, 0, kW / 2, kH}).compositedOver(still()).kept());
     },
     kFrame, 2, kVideoTol},
    {"blurred cropped video over a still",
     [] {
         return overBlack(
             video().cropped({0, 0, kW / 2, kH / 2}).compositedOver(still()).gaussianBlurred(1));
     },
     kFrame, 3, kVideoTol},
};

}  // namespace

TEST(RegionSplit, SplitPassesMatchTheReferenceAndTheUnsplitRenderer) {
    REQUIRE_GL();
    gl::GlRenderer unsplit;
    unsplit.setRegionSplitting(false);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Image image = c.make();
        // Two renders of each: looks are baked once they have been shown before, and kept
        // results are drawn by the first and read by the second.
        struct Renders {
            gl::RenderStats first, second;
            FloatRaster out;
        };
        auto twice = [&](gl::GlRenderer& r) {
            Renders rs;
            r.renderToRaster(image, c.region);
            rs.first = r.lastStats();
            rs.out = r.renderToRaster(image, c.region);
            rs.second = r.lastStats();
            EXPECT_FALSE(rs.out.rgba.empty()) << r.lastError();
            return rs;
        };
        const Renders split = twice(*glf.renderer), whole = twice(unsplit);
        const FloatRaster ref = cpu::renderReference(image, c.region);

        EXPECT_EQ(split.first.splitPasses, c.rectangles > 0 ? 1 : 0);
        EXPECT_EQ(split.first.splitRectangles, c.rectangles);
        EXPECT_EQ(whole.first.splitPasses, 0);
        // The rectangles of a pass are one pass, and together draw what it drew.
        for (auto [s, w] : {std::pair{split.first, whole.first}, {split.second, whole.second}}) {
            EXPECT_EQ(s.passes, w.passes);
            EXPECT_EQ(s.intermediatePixels, w.intermediatePixels);
            EXPECT_EQ(s.bakedLooks, w.bakedLooks);
            EXPECT_EQ(s.keptReused, w.keptReused);
        }

        EXPECT_LE(maxDifference(split.out, ref), c.tolerance) << describeDifference(split.out, ref);
        EXPECT_LE(maxDifference(split.out, whole.out), 1e-5f)
            << describeDifference(split.out, whole.out);
    }
}

TEST(RegionSplit, AMovingLayerReusesThePrograms) {
    REQUIRE_GL();
    // Each rectangle's program depends on what reaches it, not on where it is: a layer moving
    // from frame to frame compiles nothing new.
    auto scene = [](double x) { return overBlack(layer(8, 6, x, 5).compositedOver(still())); };
    glf.renderer->renderToRaster(scene(3), kFrame);
    const std::size_t programs = glf.renderer->cachedPrograms();
    for (double x : {4.0, 9.0, 12.0}) {
        glf.renderer->renderToRaster(scene(x), kFrame);
        EXPECT_EQ(glf.renderer->lastStats().splitRectangles, 5);
    }
    EXPECT_EQ(glf.renderer->cachedPrograms(), programs);
}
