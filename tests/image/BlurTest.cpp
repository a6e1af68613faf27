#include "ImageTestSupport.h"
#include "image/ImageHelpers.h"
#include "image/RenderPlan.h"

using namespace tolvane::image;
using namespace tolvane::image::testing;

namespace {

Rgba total(const FloatRaster& r) {
    Rgba s;
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            Rgba c = r.at(x, y);
            s.r += c.r, s.g += c.g, s.b += c.b, s.a += c.a;
        }
    }
    return s;
}

}  // namespace

TEST(Blur, GaussianAndBokehKeepTheTotalLight) {
    REQUIRE_GL();
    Image src = fixtureImage();
    const Rgba before = total(cpu::renderReference(src, src.extent()));
    for (Image blurred :
         {src.gaussianBlurred(1.2), src.gaussianBlurred(3), src.bokehBlurred(2, 0, 0.1, 1)}) {
        // Render the whole grown extent: nothing leaves it.
        const Rgba ref = total(cpu::renderReference(blurred, blurred.extent()));
        const Rgba gl = total(glf.renderer->renderToRaster(blurred, blurred.extent()));
        EXPECT_TRUE(rgbaNear(ref, before, 1e-3f));
        EXPECT_TRUE(rgbaNear(gl, before, 0.05f));  // 6 x 8 pixels at half-float precision
    }
}

TEST(Blur, GaussianSpreadsSymmetricallyWithSigmaEqualToRadius) {
    auto b = PixelBuffer::make(1, 1, PixelFormat::rgba8);
    b->bytes = {255, 255, 255, 255};
    Image dot = Image::fromPixels(b).gaussianBlurred(2);
    FloatRaster out = cpu::renderReference(dot, dot.extent());
    ASSERT_EQ(out.width, 13);
    const int c = 6;
    // Symmetric, and the ratio of neighbouring samples follows exp(-x^2 / (2 sigma^2)).
    EXPECT_NEAR(out.at(c - 2, c).a, out.at(c + 2, c).a, 1e-7f);
    EXPECT_NEAR(out.at(c, c - 3).a, out.at(c, c + 3).a, 1e-7f);
    EXPECT_NEAR(out.at(c + 2, c).a / out.at(c, c).a, std::exp(-4.0f / 8.0f), 1e-5f);
}

TEST(Blur, NeutralRadiusIsIdentity) {
    Image src = fixtureImage();
    EXPECT_EQ(src.gaussianBlurred(0).node(), src.node());
    EXPECT_EQ(src.bokehBlurred(0, 0, 0.1, 1).node(), src.node());
}

TEST(Blur, BlurOfAnEndlessImageOnlyEvaluatesWhatTheRegionNeeds) {
    REQUIRE_GL();
    // A clamped image and a constant colour are endless; the renderer must work on the
    // region (plus the kernel's reach) only, never on the extent.
    Image endless = fixtureImage().clampedToExtent().gaussianBlurred(2);
    Image withConstant =
        Image::constantColor({0.5f, 0, 0, 0.5f}).blended(BlendMode::screen, endless);
    const Rect region{-20, -20, 40, 30};
    FloatRaster gl = glf.renderer->renderToRaster(withConstant, region);
    FloatRaster ref = cpu::renderReference(withConstant, region);
    EXPECT_LE(maxDifference(gl, ref), 4e-3f) << describeDifference(gl, ref);
    const int reach = gaussianReach(2);
    const std::size_t bound = static_cast<std::size_t>(40 + 2 * reach) * (30 + 2 * reach) * 3;
    EXPECT_LE(glf.renderer->lastStats().intermediatePixels, bound);
}

TEST(DropShadow, ShadowLiesBelowAndTransparentInputCastsNone) {
    Image clear = Image::fromPixels(PixelBuffer::make(4, 4, PixelFormat::rgba8));
    Image shadowOfClear = addingShadow(clear, {0, 0, 0, 0.5f}, 2, 0, -3);
    FloatRaster out = cpu::renderReference(shadowOfClear, {-8, -12, 20, 24});
    EXPECT_EQ(maxDifference(out, FloatRaster(20, 24, -8, -12)), 0);

    // An opaque square: inside it only the image shows; below it, the shadow.
    auto b = PixelBuffer::make(4, 4, PixelFormat::rgba8);
    for (std::size_t i = 0; i < b->bytes.size(); i += 4) {
        b->bytes[i] = 255, b->bytes[i + 3] = 255;
    }
    Image square = Image::fromPixels(b);
    FloatRaster s =
        cpu::renderReference(addingShadow(square, {0, 0, 0, 0.5f}, 1, 0, -3), {0, -6, 4, 10});
    EXPECT_TRUE(rgbaNear(s.at(2, 8), {1, 0, 0, 1}, 1e-6f));  // pixel (2, 2) of the square
    const Rgba below = s.at(2, 3);                           // pixel (2, -3): shadow only
    EXPECT_NEAR(below.r, 0, 1e-6f);
    EXPECT_GT(below.a, 0.2f);
    EXPECT_LT(below.a, 0.51f);
}
