#include "ImageTestSupport.h"
#include "image/ChromaKey.h"
#include "image/ImageHelpers.h"
#include "image/RenderPlan.h"

using namespace tolvane::image;
using namespace tolvane::image::testing;

TEST(RenderPlan, ConstantColourIsOnlyEvaluatedOverTheRegion) {
    REQUIRE_GL();
    Image black = Image::constantColor({0, 0, 0, 1});
    ASSERT_TRUE(black.extent().isInfinite());
    FloatRaster out = glf.renderer->renderToRaster(black, {100, 200, 3, 2});
    ASSERT_EQ(out.width, 3);
    ASSERT_EQ(out.height, 2);
    EXPECT_TRUE(rgbaNear(out.at(2, 1), {0, 0, 0, 1}, 0));
    EXPECT_EQ(glf.renderer->lastStats().intermediatePixels, 0u);
    // An infinite region is refused rather than allocated.
    EXPECT_TRUE(glf.renderer->renderToRaster(black, Rect::infinite()).rgba.empty());
    EXPECT_TRUE(cpu::renderReference(black, Rect::infinite()).rgba.empty());
}

TEST(RenderPlan, PerPixelStepsFoldIntoOnePass) {
    REQUIRE_GL();
    // Four layers with a blend mode, a chroma key and colour controls, over black, then the
    // final curve: one draw, four uploads.
    Image scene = Image::constantColor({0, 0, 0, 1});
    for (int i = 0; i < 4; ++i) {
        Image layer = fixtureImage();
        if (i == 1)
            layer = applyingChromaKey(layer, ChromaKeyColor::green);
        if (i == 2)
            layer = applyingColorControls(applyingVibrance(layer.toLinearSrgb(), 0.3), 1.2, 0, 1.1)
                        .fromLinearSrgb();
        scene = layer.blended(i == 3 ? BlendMode::multiply : BlendMode::normal, scene);
    }
    scene = scene.cropped({0, 0, 8, 6}).finalColor({{1.1f, 1, 0.9f}, {1, 1, 1}, {0, 0, 0.02f}});
    FloatRaster gl = glf.renderer->renderToRaster(scene, {0, 0, 8, 6});
    EXPECT_EQ(glf.renderer->lastStats().passes, 1);
    EXPECT_EQ(glf.renderer->lastStats().uploads, 4);
    EXPECT_EQ(glf.renderer->lastStats().intermediatePixels, 0u);
    FloatRaster ref = cpu::renderReference(scene, {0, 0, 8, 6});
    EXPECT_LE(maxDifference(gl, ref), 1e-2f) << describeDifference(gl, ref);
}

TEST(RenderPlan, SharedStepsAreDrawnOnce) {
    REQUIRE_GL();
    Image shared = fixtureImage().colorControls(1.3, 0.05, 1);
    Image scene =
        shared.blended(BlendMode::screen, shared.transformed(AffineTransform::translation(2, 0)));
    glf.renderer->renderToRaster(scene, {0, 0, 10, 6});
    // The shared step gets its own texture (one extra pass), covering what both readers need.
    EXPECT_EQ(glf.renderer->lastStats().passes, 2);
    EXPECT_EQ(glf.renderer->lastStats().intermediatePixels, 8u * 6u);

    RenderPlan plan(scene.node(), {0, 0, 10, 6});
    EXPECT_EQ(plan.consumers(shared.node().get()), 2);
    EXPECT_EQ(plan.region(shared.node().get()), (Rect{0, 0, 8, 6}));
}

TEST(RenderPlan, RegionsFollowTransformsAndBlurs) {
    Image src = fixtureImage(8, 6);
    Image moved = src.transformed(AffineTransform::translation(100, 50));
    RenderPlan plan(moved.node(), {104, 52, 2, 2});
    // Reading 2 x 2 pixels of the moved image needs the matching source pixels and one more
    // on each side for filtering.
    EXPECT_EQ(plan.region(src.node().get()), (Rect{3, 1, 4, 4}));
    Image blurred = src.gaussianBlurred(1);
    RenderPlan blurPlan(blurred.node(), {0, 0, 1, 1});
    EXPECT_EQ(blurPlan.region(src.node().get()), (Rect{0, 0, 4, 4}));
}

TEST(RenderPlan, ProgramsAreReusedAcrossParameterChanges) {
    REQUIRE_GL();
    const std::size_t before = [&] {
        glf.renderer->renderToRaster(fixtureImage().vibrance(0.1), {0, 0, 8, 6});
        return glf.renderer->cachedPrograms();
    }();
    for (double amount : {0.2, 0.5, -0.4}) {
        glf.renderer->renderToRaster(fixtureImage().vibrance(amount), {0, 0, 8, 6});
    }
    EXPECT_EQ(glf.renderer->cachedPrograms(), before);
}

TEST(RenderPlan, KeptResultsAreReusedAcrossRenders) {
    REQUIRE_GL();
    auto& r = *glf.renderer;
    const Rect region{0, 0, 8, 6};
    auto lower = std::make_unique<Image>(
        fixtureImage()
            .vibrance(0.4)
            .blended(BlendMode::multiply, Image::constantColor({0.2f, 0.3f, 0.9f, 1}))
            .kept());
    const std::size_t before = r.keptTextures();

    Image first =
        fixtureImage().colorControls(1, 0.1, 1).cropped({2, 2, 3, 3}).compositedOver(*lower);
    FloatRaster a = r.renderToRaster(first, region);
    EXPECT_EQ(r.lastStats().passes, 2);  // the kept entry, then the frame
    EXPECT_EQ(r.lastStats().keptReused, 0);
    EXPECT_EQ(r.keptTextures(), before + 1);
    EXPECT_LE(maxDifference(a, cpu::renderReference(first, region)), 4e-3f);

    // A new top layer over the same entry: the entry is not drawn again.
    Image second = fixtureImage().cropped({4, 1, 2, 2}).blended(BlendMode::screen, *lower);
    FloatRaster b = r.renderToRaster(second, region);
    EXPECT_EQ(r.lastStats().passes, 1);
    EXPECT_EQ(r.lastStats().keptReused, 1);
    EXPECT_LE(maxDifference(b, cpu::renderReference(second, region)), 4e-3f);

    // A larger area than was kept is drawn anew.
    r.renderToRaster(second, {-2, -2, 12, 10});
    EXPECT_EQ(r.lastStats().keptReused, 0);

    // Once no recipe holds the entry any more, its texture goes back at the next render.
    lower.reset();
    first = second = Image();
    r.renderToRaster(fixtureImage(), region);
    EXPECT_EQ(r.keptTextures(), before);
}

TEST(RenderPlan, SourceBuffersAreUploadedOncePerBuffer) {
    REQUIRE_GL();
    auto& r = *glf.renderer;
    // Any render lets go of buffers that earlier tests dropped.
    r.renderToRaster(Image::constantColor({1, 0, 0, 1}), {0, 0, 1, 1});
    const std::size_t before = r.uploadedSources();
    {
        Image still = fixtureImage();
        r.renderToRaster(still.vibrance(0.2), {0, 0, 8, 6});
        EXPECT_EQ(r.lastStats().uploads, 1);
        // A new recipe over the same buffer: nothing is sent again.
        FloatRaster again = r.renderToRaster(still.colorControls(1.1, 0, 1), {0, 0, 8, 6});
        EXPECT_EQ(r.lastStats().uploads, 0);
        EXPECT_LE(maxDifference(again,
                                cpu::renderReference(still.colorControls(1.1, 0, 1), {0, 0, 8, 6})),
                  4e-3f);
        EXPECT_EQ(r.uploadedSources(), before + 1);
    }
    // The buffer is gone: its texture goes back to the pool at the next render.
    r.renderToRaster(Image::constantColor({1, 0, 0, 1}), {0, 0, 1, 1});
    EXPECT_EQ(r.uploadedSources(), before);
}

TEST(RenderPlan, APictureNoLongerDrawnGivesBackItsTexture) {
    REQUIRE_GL();
    auto& r = *glf.renderer;
    // A still that its cache still holds, shown, then a slide without it.
    Image still = fixtureImage();
    r.renderToRaster(still.vibrance(0.2), {0, 0, 8, 6});
    const std::size_t shown = r.uploadedSources();
    r.renderToRaster(Image::constantColor({1, 0, 0, 1}), {0, 0, 1, 1});
    EXPECT_EQ(r.uploadedSources(), shown - 1);
    // Shown again, it is sent again, and kept while it is drawn.
    r.renderToRaster(still, {0, 0, 8, 6});
    EXPECT_EQ(r.lastStats().uploads, 1);
    r.renderToRaster(still.vibrance(0.1), {0, 0, 8, 6});
    EXPECT_EQ(r.lastStats().uploads, 0);
}
