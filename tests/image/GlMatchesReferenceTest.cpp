/*
 * Renders a list of image recipes with the GL renderer and with the CPU reference renderer over
 * the same region, and fails when any channel of any pixel differs by more than the case's
 * tolerance. cases() builds each recipe as a factory, so every test makes a fresh Image per case.
 * The same list drives both the desktop GLSL test and the GLSL ES test, which skips all but two
 * blend modes. Two further tests check regions on and across crop edges, and many crops of one
 * texture next to a sub-pixel clamp. Each test first takes the shared GL fixture through
 * REQUIRE_GL, which also makes its context current.
 */
#include <functional>

#include "ImageTestSupport.h"
#include "image/ChromaKey.h"
#include "image/ImageHelpers.h"

using namespace tolvane::image;
using namespace tolvane::image::testing;

namespace {

// One recipe: a label shown in failure traces, a factory for the image, the region both renderers
// draw, and the largest per-channel difference allowed.
struct Case {
    std::string name;
    std::function<Image()> make;
    Rect region;
    float tolerance;
};

// GL results go through RGBA16F intermediates and 8-bit filter weights of the software
// rasteriser, so they match the float reference to within a few thousandths.
constexpr float kTol = 4e-3f;

Image background() {
    return Image::fromPixels(rgbaPixels(8, 6, [] {
        std::vector<Rgba> px;
        for (int i = 0; i < 48; ++i) {
            px.push_back({0.2f + 0.015f * i, 0.6f, 0.9f - 0.017f * i, i % 5 == 0 ? 0.5f : 1.0f});
        }
        return px;
    }()));
}

std::vector<Case> cases() {
    std::vector<Case> c;
    // Two pixels past the 8x6 fixture on every side (x from -2 to 10, y from -2 to 8), so the
    // transparent outside of the source is compared too.
    const Rect full{-2, -2, 12, 10};
    c.push_back({"source", [] { return fixtureImage(); }, full, kTol});
    // Two pixels stored in BGRA byte order by rgbaPixels; a renderer reading them as RGBA would
    // swap red and blue and exceed the tolerance.
    c.push_back({"bgraSource",
                 [] {
                     return Image::fromPixels(rgbaPixels(
                         2, 1, {{1, 0.5f, 0, 1}, {0, 0.25f, 1, 0.5f}}, PixelFormat::bgra8));
                 },
                 {0, 0, 2, 1},
                 kTol});
    c.push_back({"opaqueSources",
                 [] {
                     // Declared opaque, straight and premultiplied alike; read centred (the
                     // blend) and filtered (the rotation, which fades at the edges).
                     std::vector<Rgba> px;
                     for (int i = 0; i < 12; ++i)
                         px.push_back({0.1f * (i % 4), 0.9f - 0.07f * i, 0.5f, 1});
                     auto straight = rgbaPixels(4, 3, px, PixelFormat::bgra8);
                     // rgbaPixels has already stored premultiplied bytes, but with alpha 1
                     // everywhere straight and premultiplied bytes are identical, so relabelling
                     // the buffer changes no value.
                     straight->premultiplied = false;
                     straight->opaque = true;
                     auto premultiplied = rgbaPixels(4, 3, px);
                     premultiplied->opaque = true;
                     return Image::fromPixels(straight)
                         .transformed(AffineTransform::rotation(0.4).then(
                             AffineTransform::translation(1.5, 0.25)))
                         .blended(BlendMode::multiply, Image::fromPixels(premultiplied));
                 },
                 {-3, -3, 10, 10},
                 8e-3f});
    c.push_back({"constantCropped",
                 [] {
                     // An unbounded constant cut to a 3x2 rectangle at (1,1) and drawn over 6x4,
                     // so the inside and the transparent border of the crop are both checked.
                     return Image::constantColor({0.2f, 0.1f, 0.05f, 0.5f}).cropped({1, 1, 3, 2});
                 },
                 {0, 0, 6, 4},
                 kTol});
    c.push_back({"affineLinear",
                 [] {
                     return fixtureImage().transformed(
                         AffineTransform::rotation(0.3)
                             .then(AffineTransform::scale(1.7, 1.3))
                             .then(AffineTransform::translation(3.2, 1.1)));
                 },
                 {-4, -2, 20, 16},
                 8e-3f});
    c.push_back({"affineNearest",
                 [] {
                     // The 2.5 by 1.5 scale turns the 8x6 fixture into exactly the 20x9 region,
                     // read with nearest sampling instead of filtering.
                     return fixtureImage().transformed(AffineTransform::scale(2.5, 1.5),
                                                       Sampling::nearest);
                 },
                 {0, 0, 20, 9},
                 kTol});
    c.push_back({"videoFrames",
                 [] {
                     // HLG 4:2:2 with alpha in 16-bit words under PQ 4:2:0 under packed RGBA.
                     auto hlg = yuvLayout(8, 6, 1, 0, 10, false, true);
                     hlg.transfer = VideoTransfer::hlg;
                     hlg.matrix = YuvMatrix::bt2020;
                     auto pq = yuvLayout(8, 6, 1, 1, 10, true);
                     pq.transfer = VideoTransfer::pq;
                     // Sample codes per plane: plane 3 cycles 0, 300, 600, 900 along diagonals,
                     // and the other planes rise with x, row and component c, so neighbouring
                     // samples differ.
                     const auto value = [](int plane, int x, int row, int c) {
                         return plane == 3 ? 300 * ((x + row) % 4) : 100 + 97 * x + 61 * row + c;
                     };
                     const auto rgba = packedRgbLayout(8, 6, 4, 1, {0, 1, 2}, 3);
                     // Three video layouts stacked, the lowest one rotated so that it is also read
                     // between pixels.
                     return Image::fromVideoFrame(makeVideoFrame(rgba, value))
                         .compositedOver(Image::fromVideoFrame(makeVideoFrame(hlg, value)))
                         .compositedOver(Image::fromVideoFrame(makeVideoFrame(pq, value))
                                             .transformed(AffineTransform::rotation(0.2)));
                 },
                 {-2, -2, 12, 10},
                 1.5e-2f});
    // The region reaches three pixels past every side of the fixture, where the result comes from
    // the clamp rather than the source.
    c.push_back(
        {"clampToExtent", [] { return fixtureImage().clampedToExtent(); }, {-3, -3, 14, 12}, kTol});
    c.push_back(
        {"perspective",
         [] {
             // All four corner points lie within 0..15 by 0..11, so the warped fixture stays
             // inside the 16x12 region.
             return fixtureImage().perspectiveTransformed({1, 9}, {15, 11}, {13, 1}, {0, 0});
         },
         {0, 0, 16, 12},
         8e-3f});
    // One case per mode index from 0 to kBlendModeCount - 1. m is captured by value so that each
    // factory keeps its own mode after the loop moves on.
    for (int m = 0; m < kBlendModeCount; ++m) {
        c.push_back(
            {"blend_" + std::string(blendModeName(static_cast<BlendMode>(m))),
             [m] { return fixtureImage().blended(static_cast<BlendMode>(m), background()); },
             {0, 0, 8, 6},
             kTol});
    }
    // sourceIn and destinationIn both meet the background's half-transparent pixels, so the alpha
    // handling of each operator is compared.
    c.push_back({"sourceIn",
                 [] { return fixtureImage().composited(CompositeOp::sourceIn, background()); },
                 {0, 0, 8, 6},
                 kTol});
    c.push_back({"destinationIn",
                 [] { return fixtureImage().composited(CompositeOp::destinationIn, background()); },
                 {0, 0, 8, 6},
                 kTol});
    c.push_back(
        {"linearRoundTrip",
         [] {
             // The gains of 1.2 and 0.7 between the conversions keep the round trip from being an
             // identity, so a mismatch in either conversion shows.
             return fixtureImage().toLinearSrgb().channelGains(1.2f, 1.0f, 0.7f).fromLinearSrgb();
         },
         {0, 0, 8, 6},
         kTol});
    c.push_back({"temperatureTint",
                 [] {
                     return applyingTemperatureAndTint(fixtureImage().toLinearSrgb(), 2000, 30)
                         .fromLinearSrgb();
                 },
                 {0, 0, 8, 6},
                 kTol});
    c.push_back({"vibrance", [] { return fixtureImage().vibrance(0.8); }, {0, 0, 8, 6}, kTol});
    c.push_back({"colorControls",
                 [] { return fixtureImage().colorControls(1.4, 0.1, 1.3); },
                 {0, 0, 8, 6},
                 kTol});
    c.push_back({"chromaKeyGreen",
                 [] { return applyingChromaKey(fixtureImage(), ChromaKeyColor::green); },
                 {0, 0, 8, 6},
                 1e-2f});
    c.push_back({"chromaKeyBlue",
                 [] { return applyingChromaKey(fixtureImage(), ChromaKeyColor::blue); },
                 {0, 0, 8, 6},
                 1e-2f});
    c.push_back(
        {"finalColor",
         [] {
             FinalColorParameters p{{0.7f, 1.0f, 1.3f}, {0.9f, 1.1f, 0.8f}, {0.05f, 0.0f, 0.1f}};
             return fixtureImage().finalColor(p);
         },
         {0, 0, 8, 6},
         kTol});
    c.push_back({"identityFinalColorOnExtendedColour",
                 [] { return fixtureImage().colorControls(1.6, -0.2, 1.4).finalColor({}); },
                 {0, 0, 8, 6},
                 kTol});
    // Six pixels past each side of the fixture, so the spread of the blur beyond the source is
    // compared as well.
    c.push_back(
        {"gaussian", [] { return fixtureImage().gaussianBlurred(1.5); }, {-6, -6, 20, 18}, kTol});
    c.push_back(
        {"gaussianCropped",
         [] {
             // The clamp gives the blur pixels to read beyond the fixture's edges; the crop then
             // keeps only the 8x6 fixture area.
             return fixtureImage().clampedToExtent().gaussianBlurred(2).cropped({0, 0, 8, 6});
         },
         {0, 0, 8, 6},
         kTol});
    c.push_back({"bokeh",
                 [] { return fixtureImage().bokehBlurred(2.5, 0, 0.1, 1); },
                 {-4, -4, 16, 14},
                 kTol});
    c.push_back({"sharedNode",
                 [] {
                     // One vibrance node feeds both inputs of the blend, once as it is and once
                     // moved one pixel right; the region is 9 wide to include the shifted column.
                     Image shared = fixtureImage().vibrance(0.5);
                     return shared.blended(BlendMode::screen,
                                           shared.transformed(AffineTransform::translation(1, 0)));
                 },
                 {0, 0, 9, 6},
                 kTol});
    c.push_back({"dropShadow",
                 [] {
                     return addingShadow(fixtureImage(), {0, 0, 0, 0.5f}, 1.5, 0, -2);
                 },
                 {-6, -8, 20, 20},
                 kTol});
    c.push_back(
        {"opaqueStackWithAFadedGrade",
         [] {
             // Opaque where the recipe knows it (the GL shader then takes alpha as 1),
             // translucent beyond the base; the fade is made before the grade.
             std::vector<Rgba> px;
             for (int i = 0; i < 48; ++i)
                 px.push_back({0.1f + 0.015f * i, 0.8f - 0.01f * i, (i % 5) / 4.0f, 1});
             auto buffer = rgbaPixels(8, 6, px);
             // Every alpha in px is 1, so the opaque mark agrees with the stored bytes.
             buffer->opaque = true;
             const Image base = Image::fromPixels(buffer);
             Image out = base.compositedOver(Image::constantColor({0, 0, 0, 1}));
             out = fixtureImage().blended(BlendMode::multiply, out);
             // Multiplying by the constant's alpha of 0.7 gives the graded layer alpha 0.7 over
             // the base, so it stays translucent.
             const Image graded =
                 base.composited(CompositeOp::sourceIn, Image::constantColor({0, 0, 0, 0.7f}))
                     .toLinearSrgb()
                     .vibrance(0.6)
                     .colorControls(1.3, 0.05, 1.2)
                     .fromLinearSrgb()
                     .finalColor({});
             out = graded.compositedOver(out).cropped({-1, 0, 9, 6});
             const FinalColorParameters curve{{1.1f, 1, 0.9f}, {0.95f, 1, 1}, {0.02f, 0, 0}};
             return out.finalColor(curve)
                 .compositedOver(Image::constantColor({0, 0, 0, 1}))
                 .cropped({0, 0, 8, 6});
         },
         {-2, -2, 12, 10},
         kTol});
    return c;
}

}  // namespace

TEST(GlMatchesReference, EveryNodeKind) {
    REQUIRE_GL();
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // ASSERT_FALSE returns from the whole test, so the first failed GL render stops the
        // remaining cases and reports the renderer's error.
        Image image = c.make();
        FloatRaster ref = cpu::renderReference(image, c.region);
        FloatRaster out = glf.renderer->renderToRaster(image, c.region);
        ASSERT_FALSE(out.rgba.empty()) << glf.renderer->lastError();
        // maxDifference gives infinity for rasters of different sizes, so a size mismatch also
        // fails here.
        EXPECT_LE(maxDifference(out, ref), c.tolerance) << describeDifference(out, ref);
    }
}

TEST(GlMatchesReference, ShadersAlsoCompileAsGlslEs) {
    REQUIRE_GL();
    // Mesa's desktop contexts accept GLSL ES 3.00 shaders (ARB_ES3_compatibility), which lets
    // the ES dialect be checked without a GLES context.
    gl::GlRenderer es(gl::GlslDialect::es300);
    for (const Case& c : cases()) {
        // The blend modes differ only in a constant; two of them cover the shared code.
        const std::string& name = c.name;
        // rfind at position 0 only tests the prefix, so every case that is not a blend runs, and
        // of the blends only blend_hue and blend_multiply.
        if (name.rfind("blend_", 0) == 0 && name != "blend_hue" && name != "blend_multiply") {
            continue;
        }
        SCOPED_TRACE(c.name);
        Image image = c.make();
        FloatRaster out = es.renderToRaster(image, c.region);
        ASSERT_FALSE(out.rgba.empty()) << es.lastError();
        FloatRaster ref = cpu::renderReference(image, c.region);
        EXPECT_LE(maxDifference(out, ref), c.tolerance) << describeDifference(out, ref);
    }
}

TEST(GlMatchesReference, RegionsInsideAndAcrossEdges) {
    REQUIRE_GL();
    // Where a pass lies wholly inside a crop or a source, the renderer leaves out the edge
    // test; regions on, inside and across the edges must all give the reference result.
    auto yuv = makeVideoFrame(yuvLayout(8, 6, 1, 1, 8, true), [](int plane, int x, int row, int c) {
        return plane == 0 ? 30 + 4 * (row * 8 + x) : 90 + 3 * (row * 8 + x * 2 + c);
    });
    // Two crops of different rectangles, stacked, so a region can lie inside the inner crop,
    // across either crop's edge, or outside both.
    const Image layered = fixtureImage()
                              .compositedOver(Image::fromVideoFrame(yuv))
                              .cropped({1, 1, 6, 4})
                              .compositedOver(Image::fromVideoFrame(yuv).cropped({0, 0, 7, 6}));
    // In order: the outer crop, the inner crop, a region inside the inner crop, one past
    // everything, one across the right and bottom edges of both crops, and one far outside where
    // nothing is drawn.
    const Rect regions[] = {{0, 0, 7, 6},    {1, 1, 6, 4}, {2, 2, 3, 2},
                            {-1, -1, 10, 9}, {5, 3, 4, 4}, {20, 20, 2, 2}};
    for (const Rect& r : regions) {
        SCOPED_TRACE(::testing::Message()
                     << r.x << "," << r.y << " " << r.width << "x" << r.height);
        FloatRaster ref = cpu::renderReference(layered, r);
        FloatRaster out = glf.renderer->renderToRaster(layered, r);
        ASSERT_FALSE(out.rgba.empty()) << glf.renderer->lastError();
        EXPECT_LE(maxDifference(out, ref), 1e-2f) << describeDifference(out, ref);
    }
}

TEST(GlMatchesReference, ManyReadsOfOneTextureAndThinClamps) {
    REQUIRE_GL();
    // More tiles than a pass has texture units, cut from one picture, each read over its own set of
    // positions, share one texture unit; a clamp of a crop narrower than a pixel keeps its crop's
    // edge test.
    const Image src = fixtureImage();
    Image tiles;
    // The pairs (i % 7, i % 5) repeat only after 35 steps, so all 33 tiles sit at different
    // positions. Each tile clamps one source pixel and then crops a 2x2 block around it, which
    // reads that pixel at several positions.
    for (int i = 0; i < 33; ++i) {
        const double x = i % 7, y = i % 5;
        tiles =
            src.cropped({x, y, 1, 1}).clampedToExtent().cropped({x, y, 2, 2}).compositedOver(tiles);
    }
    // A 0.4-wide crop starting at x 2.3 lies inside a single pixel column.
    const Image thin = src.cropped({2.3, 1, 0.4, 3}).clampedToExtent();
    for (const auto& [name, image] : {std::pair{"tiles", tiles}, std::pair{"thin clamp", thin}}) {
        SCOPED_TRACE(name);
        const Rect region{0, 0, 8, 6};
        FloatRaster out = glf.renderer->renderToRaster(image, region);
        // Unlike the other tests, a failed render here records a failure and moves on to the next
        // image.
        if (out.rgba.empty()) {
            ADD_FAILURE() << glf.renderer->lastError();
            continue;
        }
        FloatRaster ref = cpu::renderReference(image, region);
        EXPECT_LE(maxDifference(out, ref), kTol) << describeDifference(out, ref);
    }
}
