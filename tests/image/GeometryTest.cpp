/*
 * Checks geometry: the eight display orientations, perspective mapping, the extents that
 * operations compute, rejection of malformed pixel buffers and video frames, decoding of packed
 * pixel formats, and behaviour with non-finite parameters. Rasters put row 0 at the bottom, so
 * corners() reads row 1 as the top of a 2 x 2 picture. Where REQUIRE_GL is present, the GL
 * renderer is compared with the CPU reference over the same region. Otherwise only the reference
 * path or the graph is inspected.
 */
#include "ImageTestSupport.h"

using namespace tolvane::image;
using namespace tolvane::image::testing;

namespace {

// 2 x 2 picture as displayed: A B on top, C D below (rows stored top first).
const Rgba A{1, 0, 0, 1}, B{0, 1, 0, 1}, C{0, 0, 1, 1}, D{1, 1, 0, 1};

// Rows are given top first, so A and B form the top row.
Image quadImage() {
    return Image::fromPixels(rgbaPixels(2, 2, {A, B, C, D}));
}

// The four pixels of a 2 x 2 raster as top-left, top-right, bottom-left, bottom-right.
std::array<Rgba, 4> corners(const FloatRaster& r) {
    // Raster row 0 is the bottom row, so the top-left pixel is at (0, 1).
    return {r.at(0, 1), r.at(1, 1), r.at(0, 0), r.at(1, 0)};
}

}  // namespace

TEST(Orientation, AllEightOnTwoByTwo) {
    // Display orientation n: how the stored picture must be turned to be seen upright.
    const std::array<Rgba, 4> expected[9] = {
        {},           {A, B, C, D},  // 1 as stored
        {B, A, D, C},                // 2 mirrored left-right
        {D, C, B, A},                // 3 half turn
        {C, D, A, B},                // 4 mirrored top-bottom
        {A, C, B, D},                // 5 transposed
        {C, A, D, B},                // 6 quarter turn clockwise
        {D, B, C, A},                // 7 transverse
        {B, D, A, C},                // 8 quarter turn counter-clockwise
    };
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        Image img = quadImage().oriented(o);
        // A square keeps its extent under every orientation.
        EXPECT_EQ(img.extent(), (Rect{0, 0, 2, 2}));
        auto got = corners(cpu::renderReference(img, {0, 0, 2, 2}));
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(rgbaNear(got[i], expected[o][i], 1e-6f)) << "corner " << i;
        }
    }
}

TEST(Orientation, GlAgreesAndSizesSwapForFiveToEight) {
    REQUIRE_GL();
    Image wide = fixtureImage(8, 6);
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        Image img = wide.oriented(o);
        // Orientations 5 to 8 transpose or quarter-turn the picture, which swaps width and height.
        // The 8 x 6 fixture then becomes 6 x 8.
        const bool swapped = o >= 5;
        EXPECT_EQ(img.extent(), (Rect{0, 0, swapped ? 6.0 : 8.0, swapped ? 8.0 : 6.0}));
        FloatRaster gl = glf.renderer->renderToRaster(img, img.extent());
        FloatRaster ref = cpu::renderReference(img, img.extent());
        EXPECT_LE(maxDifference(gl, ref), 1e-3f) << describeDifference(gl, ref);
    }
}

TEST(Perspective, CornersMapExactly) {
    // The target quad is skewed and not axis-aligned, so a pure affine map cannot reproduce it.
    const Point tl{10, 90}, tr{130, 110}, br{120, 5}, bl{-3, 0};
    Image img = fixtureImage(8, 6).perspectiveTransformed(tl, tr, br, bl);
    ASSERT_FALSE(img.isEmpty());
    const Node& n = *img.node();
    // The inverse map sends each target corner back onto the matching source corner.
    const std::pair<Point, Point> pairs[] = {
        {tl, {0, 6}}, {tr, {8, 6}}, {br, {8, 0}}, {bl, {0, 0}}};
    for (const auto& [to, from] : pairs) {
        Point q;
        ASSERT_TRUE(n.homographyInverse.apply(to, q));
        EXPECT_NEAR(q.x, from.x, 1e-9);
        EXPECT_NEAR(q.y, from.y, 1e-9);
    }
    // And pixels near each target corner show the source's corner pixel.
    FloatRaster ref = cpu::renderReference(fixtureImage(8, 6), {0, 0, 8, 6});
    FloatRaster out = cpu::renderReference(img, img.extent());
    Homography forward;
    // Target corners are listed bottom-left, bottom-right, top-right, top-left, matching the
    // rectangle's corners in that order.
    ASSERT_TRUE(Homography::mapping({0, 0, 8, 6}, {bl, br, tr, tl}, forward));
    // Each pair is a corner pixel of the 8 x 6 source; sy 5 is the top row.
    for (auto [sx, sy] : {std::pair{0, 0}, {7, 0}, {7, 5}, {0, 5}}) {
        Point centre;
        ASSERT_TRUE(forward.apply({sx + 0.5, sy + 0.5}, centre));
        // Mapped centres are converted to raster indices relative to the output's origin.
        const int ox = static_cast<int>(std::floor(centre.x - out.originX));
        const int oy = static_cast<int>(std::floor(centre.y - out.originY));
        // The loose tolerance of 0.2 allows the resampled corner to mix in neighbouring pixels.
        EXPECT_TRUE(rgbaNear(out.at(ox, oy), ref.at(sx, sy), 0.2f)) << sx << "," << sy;
    }
}

TEST(Perspective, DegenerateQuadGivesNothing) {
    Image img = fixtureImage().perspectiveTransformed({0, 0}, {0, 0}, {0, 0}, {0, 0});
    // Four identical corners describe no area, so there is no homography and the result is empty.
    EXPECT_TRUE(img.isEmpty());
    // The test expects an empty result for an endless constant colour too, even though this quad
    // is a valid unit square.
    EXPECT_TRUE(Image::constantColor({1, 1, 1, 1})
                    .perspectiveTransformed({0, 1}, {1, 1}, {1, 0}, {0, 0})
                    .isEmpty());
}

TEST(Extent, OperationsComputeExtents) {
    Image img = fixtureImage(8, 6);
    EXPECT_EQ(img.extent(), (Rect{0, 0, 8, 6}));
    // Cropping intersects with the extent: x 2 to 8 and y 1 to 3.
    EXPECT_EQ(img.cropped({2, 1, 100, 2}).extent(), (Rect{2, 1, 6, 2}));
    EXPECT_TRUE(img.cropped({20, 20, 5, 5}).isEmpty());
    EXPECT_EQ(img.transformed(AffineTransform::translation(3, -2)).extent(), (Rect{3, -2, 8, 6}));
    // Linear sampling of a scaled image reaches half a source pixel beyond the edge.
    EXPECT_EQ(img.transformed(AffineTransform::scale(2, 2)).extent(), (Rect{-1, -1, 18, 14}));
    EXPECT_EQ(img.transformed(AffineTransform::scale(2, 2), Sampling::nearest).extent(),
              (Rect{0, 0, 16, 12}));
    EXPECT_TRUE(img.clampedToExtent().extent().isInfinite());
    // Radius 2 grows the extent by 6 on each side: 8 + 12 = 20 and 6 + 12 = 18.
    EXPECT_EQ(img.gaussianBlurred(2).extent(), (Rect{-6, -6, 20, 18}));
    Image other = img.transformed(AffineTransform::translation(10, 0));
    // Blending covers the union: x 0 to 8 together with 10 to 18.
    EXPECT_EQ(img.blended(BlendMode::multiply, other).extent(), (Rect{0, 0, 18, 6}));
    // sourceIn keeps only the overlap, and these images do not overlap.
    EXPECT_TRUE(img.composited(CompositeOp::sourceIn, other).isEmpty());
}

TEST(Sources, InvalidBuffersGiveTheEmptyImage) {
    auto b = PixelBuffer::make(4, 4, PixelFormat::rgba8);
    // A 4 x 4 rgba8 buffer needs 64 bytes.
    b->bytes.resize(20);  // shorter than its rows claim
    EXPECT_TRUE(Image::fromPixels(b).isEmpty());
    EXPECT_TRUE(Image::fromPixels(nullptr).isEmpty());
    auto zero = PixelBuffer::make(0, 4, PixelFormat::rgba8);
    EXPECT_TRUE(Image::fromPixels(zero).isEmpty());
    auto y = makeVideoFrame(yuvLayout(4, 4, 1, 1, 8, true), [](int, int, int, int) { return 128; });
    EXPECT_FALSE(Image::fromVideoFrame(y).isEmpty());
    EXPECT_TRUE(Image::fromVideoFrame(nullptr).isEmpty());
    struct Fault {
        const char* what;
        std::function<void(VideoFrame&)> make;
    } faults[] = {
        {"chroma plane with too few rows", [](VideoFrame& f) { f.planes[1].height = 1; }},
        {"stride shorter than a row", [](VideoFrame& f) { f.planes[0].stride = 3; }},
        {"missing plane", [](VideoFrame& f) { f.planes[1].data = nullptr; }},
        {"component in a plane that is not there",
         [](VideoFrame& f) { f.components[2].plane = 2; }},
        {"channel beyond the plane's", [](VideoFrame& f) { f.components[2].channel = 2; }},
        {"two components in one channel", [](VideoFrame& f) { f.components[2].channel = 0; }},
        {"Cb without Cr", [](VideoFrame& f) { f.components[2] = {}; }},
        {"more bits than the word holds", [](VideoFrame& f) { f.shift = 4; }},
        {"words of mixed sizes", [](VideoFrame& f) { f.planes[1].bytesPerChannel = 2; }},
        {"no width", [](VideoFrame& f) { f.width = 0; }},
        {"absurd height", [](VideoFrame& f) { f.height = 40000; }},
    };
    for (const Fault& fault : faults) {
        // Each fault is applied to a fresh copy of the valid frame, so exactly one thing is wrong
        // per case.
        auto broken = std::make_shared<VideoFrame>(*y);
        fault.make(*broken);
        EXPECT_TRUE(Image::fromVideoFrame(broken).isEmpty()) << fault.what;
    }
}

TEST(Sources, PackedFormatsAndStraightAlpha) {
    REQUIRE_GL();
    // The same two pixels in four layouts; one straight-alpha buffer.
    const float px[2][4] = {{0.8f, 0.4f, 0.2f, 1.0f}, {0.6f, 0.3f, 0.9f, 0.5f}};
    auto make = [&](PixelFormat f, bool premultiplied) {
        auto b = PixelBuffer::make(2, 1, f, premultiplied);
        for (int i = 0; i < 2; ++i) {
            float c[4];
            for (int k = 0; k < 4; ++k)
                c[k] = px[i][k] * (premultiplied && k < 3 ? px[i][3] : 1);
            std::uint8_t* p = b->bytes.data() + i * bytesPerPixel(f);
            if (f == PixelFormat::rgba8) {
                for (int k = 0; k < 4; ++k)
                    p[k] = static_cast<std::uint8_t>(std::lround(c[k] * 255));
            } else if (f == PixelFormat::bgra8) {
                // bgra8 stores blue, green, red, alpha, so byte k takes channel order[k].
                const int order[4] = {2, 1, 0, 3};
                for (int k = 0; k < 4; ++k)
                    p[k] = static_cast<std::uint8_t>(std::lround(c[order[k]] * 255));
            } else if (f == PixelFormat::rgba16) {
                for (int k = 0; k < 4; ++k) {
                    std::uint16_t v = static_cast<std::uint16_t>(std::lround(c[k] * 65535));
                    std::memcpy(p + 2 * k, &v, 2);
                }
            } else {
                for (int k = 0; k < 4; ++k) {
                    std::uint16_t v = floatToHalf(c[k]);
                    std::memcpy(p + 2 * k, &v, 2);
                }
            }
        }
        return Image::fromPixels(b);
    };
    // Expected output is premultiplied, e.g. 0.6 * 0.5 = 0.3, whether or not the source buffer was
    // premultiplied.
    const Rgba want[2] = {{0.8f, 0.4f, 0.2f, 1.0f}, {0.3f, 0.15f, 0.45f, 0.5f}};
    for (auto [f, pre] : {std::pair{PixelFormat::rgba8, true},
                          {PixelFormat::bgra8, true},
                          {PixelFormat::rgba16, true},
                          {PixelFormat::rgba16f, true},
                          {PixelFormat::rgba8, false},
                          {PixelFormat::rgba16f, false}}) {
        // Gives each format and alpha case a distinct trace number.
        SCOPED_TRACE(static_cast<int>(f) * 2 + pre);
        Image img = make(f, pre);
        FloatRaster ref = cpu::renderReference(img, {0, 0, 2, 1});
        FloatRaster gl = glf.renderer->renderToRaster(img, {0, 0, 2, 1});
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(rgbaNear(ref.at(i, 0), want[i], 3e-3f));
            EXPECT_TRUE(rgbaNear(gl.at(i, 0), want[i], 3e-3f));
        }
    }
}

TEST(Robustness, NonFiniteParametersNeverReachAnAllocation) {
    REQUIRE_GL();
    const double nan = std::nan(""), inf = INFINITY;
    Image src = fixtureImage();
    // Non-finite, huge and vanishing parameters across every kind of operation.
    const Image hostile[] = {
        src.cropped({nan, 0, 4, 4}),
        src.cropped({0, 0, inf, nan}),
        src.transformed({nan, 0, 0, 1, 0, 0}),
        src.transformed(AffineTransform::scale(1e-300, 1e-300)),
        src.perspectiveTransformed({nan, 1}, {2, 2}, {3, 0}, {0, 0}),
        src.perspectiveTransformed({0, 1e300}, {1e300, 1e300}, {1e300, 0}, {0, 0}),
        src.gaussianBlurred(nan),
        src.gaussianBlurred(inf),
        src.bokehBlurred(1e9, nan, inf, -5),
        src.colorControls(nan, inf, -inf),
        Image::constantColor({NAN, INFINITY, -INFINITY, 0.5f}).cropped({0, 0, 4, 4}),
    };
    for (const Image& img : hostile) {
        FloatRaster gl = glf.renderer->renderToRaster(img, {0, 0, 8, 6});
        FloatRaster ref = cpu::renderReference(img, {0, 0, 8, 6});
        // Rendering still produces the requested 8-pixel-wide raster.
        EXPECT_EQ(gl.width, 8);
        EXPECT_EQ(ref.width, 8);
        // Intermediate allocations stay within 4096 x 4096 pixels, whatever the parameters.
        EXPECT_LE(glf.renderer->lastStats().intermediatePixels, 4096u * 4096u);
    }
    // A non-finite region yields an empty raster.
    EXPECT_TRUE(glf.renderer->renderToRaster(src, {nan, 0, 8, 6}).rgba.empty());
}
