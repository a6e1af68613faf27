/*
 * Tests the colour stages against hand-worked numbers. These cover final-colour parameters derived
 * from curve points, the final-colour kernel, vibrance, colour controls, white-balance gains and
 * the sRGB transfer curves. Most checks call the color:: kernels directly on single Rgba values. A
 * few build one-pixel images with solid(), render them on the CPU with sampleOne() and compare.
 * The last test renders rows of half-float and 16-bit samples through the GL renderer and compares
 * each result with the exact transfer formula applied to the value actually stored.
 */
#include "ImageTestSupport.h"
#include "image/ColorMath.h"
#include "image/FinalColor.h"
#include "image/ImageHelpers.h"

using namespace tolvane::image;
using namespace tolvane::image::testing;

namespace {

// Renders only the pixel at the origin on the CPU reference path.
Rgba sampleOne(const Image& image) {
    return cpu::renderReference(image, {0, 0, 1, 1}).at(0, 0);
}
// Takes straight colour and stores it premultiplied, e.g. (0.5, 0.5, 0.5, 0.5) becomes 0.25 per
// colour. It crops the endless constant colour to one pixel.
Image solid(float r, float g, float b, float a = 1) {
    return Image::constantColor({r * a, g * a, b * a, a}).cropped({0, 0, 1, 1});
}

}  // namespace

TEST(FinalColor, ParametersFromCurvePoints) {
    const CurvePoints neutral;
    struct Row {
        const char* what;
        CurvePoints master, red;
        float pow, mul, add;
    } rows[] = {
        {"identity", neutral, neutral, 1, 1, 0},
        {"master white 0.5", {0, 1, 0.5f}, neutral, 1, 0.5f, 0},
        {"middles clamp to 0.5", {0, 0.2f, 1}, {0, 0.2f, 1}, 0.5f, 1, 0},
        {"blacks combine", {0.5f, 1, 1}, {0.5f, 1, 1}, 1, 0.25f, 0.75f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Curves are passed as master, red and two neutral ones, so only channel 0 (red) is
        // checked against each row.
        FinalColorParameters p = finalColorParameters(r.master, r.red, neutral, neutral);
        EXPECT_FLOAT_EQ(p.curvePow[0], r.pow);
        EXPECT_FLOAT_EQ(p.curveMul[0], r.mul);
        EXPECT_FLOAT_EQ(p.curveAdd[0], r.add);
    }
    // Four neutral curves must give parameters that report themselves as identity, which lets
    // callers skip the stage.
    EXPECT_TRUE(finalColorParameters(neutral, neutral, neutral, neutral).isIdentity());
}

TEST(FinalColor, KernelValues) {
    FinalColorParameters identity;
    // Identity keeps colours and alpha; negative extended values are clamped at 0.
    EXPECT_TRUE(
        rgbaNear(color::finalColor({0.2f, 0.4f, 0.6f, 1}, identity), {0.2f, 0.4f, 0.6f, 1}, 1e-6f));
    EXPECT_TRUE(
        rgbaNear(color::finalColor({-0.2f, 1.5f, 0.5f, 1}, identity), {0, 1.5f, 0.5f, 1}, 1e-6f));
    // pow 1 with a negative input: max(value * gain + offset, 0).
    FinalColorParameters p{{1, 2, 0.5f}, {0.5f, 1, 1}, {0.3f, 0, 0}};
    EXPECT_TRUE(
        rgbaNear(color::finalColor({-0.2f, 0.5f, 0.25f, 1}, p), {0.2f, 0.25f, 0.5f, 1}, 1e-6f));
}

TEST(FinalColor, ActsOnUnpremultipliedColourSoTransparencyStaysClear) {
    // A raised black point applied to premultiplied values would paint a haze over transparent
    // areas and brighten half-transparent ones twice.
    FinalColorParameters lift{{1, 1, 1}, {0.8f, 0.8f, 0.8f}, {0.2f, 0.2f, 0.2f}};
    // Zero alpha must stay fully clear even with an offset of 0.2.
    EXPECT_TRUE(rgbaNear(color::finalColor({0, 0, 0, 0}, lift), {0, 0, 0, 0}, 0));
    // Half-transparent grey 0.5: straight 0.5 -> 0.6, premultiplied again 0.3.
    EXPECT_TRUE(rgbaNear(color::finalColor({0.25f, 0.25f, 0.25f, 0.5f}, lift),
                         {0.3f, 0.3f, 0.3f, 0.5f}, 1e-6f));
}

TEST(ColorStages, NeutralSettingsAreIdentity) {
    const Rgba c{0.3f, 0.5f, 0.1f, 0.5f};
    EXPECT_TRUE(rgbaNear(color::vibrance(c, 0), c, 1e-6f));
    // Arguments are saturation, brightness and contrast, as the ColorControls test shows, so (1,
    // 0, 1) is neutral.
    EXPECT_TRUE(rgbaNear(color::colorControls(c, 1, 0, 1), c, 1e-6f));
    // Equal source and target temperature and tint give unit gains exactly.
    auto g = color::whiteBalanceGains(6500, 0, 6500, 0);
    EXPECT_EQ(g, (color::Vec3{1, 1, 1}));
    // The helpers skip neutral settings entirely.
    Image image = solid(0.3f, 0.5f, 0.1f);
    // Neutral settings return the very same node, so no stage is added to the graph.
    EXPECT_EQ(applyingTemperatureAndTint(image, 0, 0).node(), image.node());
    EXPECT_EQ(applyingColorControls(image, 1, 0, 1).node(), image.node());
    EXPECT_EQ(applyingVibrance(image, 0).node(), image.node());
}

TEST(ColorStages, LinearConversionRoundTripsExtendedValues) {
    // The values include negatives and values above 1 to cover extended-range input.
    for (float v : {-0.5f, 0.0f, 0.02f, 0.2f, 0.5f, 1.0f, 1.8f}) {
        EXPECT_NEAR(color::linearToSrgb(color::srgbToLinear(v)), v, 1e-5f) << v;
    }
    // Mid-grey 0.5 encoded decodes to about 0.214 linear.
    EXPECT_NEAR(color::srgbToLinear(0.5f), 0.21404f, 1e-4f);
    // Negative encoded values stay negative instead of clamping to 0.
    EXPECT_LT(color::srgbToLinear(-0.5f), 0);
}

TEST(ColorStages, TemperatureAndTintDirection) {
    // A neutral shifted to 9500 K means the picture is too blue: correcting warms it.
    auto warm = color::whiteBalanceGains(6500 + 3000, 0, 6500, 0);
    EXPECT_GT(warm[0], 1);
    EXPECT_LT(warm[2], 1);
    auto cool = color::whiteBalanceGains(6500 - 2000, 0, 6500, 0);
    EXPECT_LT(cool[0], 1);
    EXPECT_GT(cool[2], 1);
    // A neutral shifted towards green makes the correction take green out (towards magenta).
    auto tint = color::whiteBalanceGains(6500, 100, 6500, 0);
    EXPECT_LT(tint[1], tint[0]);
    EXPECT_LT(tint[1], tint[2]);
    // White keeps its luminance.
    for (const auto& g : {warm, cool, tint}) {
        // Gains are normalised so that white (1, 1, 1) times the gains keeps Rec. 709 luminance 1.
        EXPECT_NEAR(color::luminance709(g), 1.0f, 1e-5f);
    }
}

TEST(ColorStages, VibranceFavoursMutedColoursAndKeepsGreys) {
    const Rgba grey{0.4f, 0.4f, 0.4f, 1};
    EXPECT_TRUE(rgbaNear(color::vibrance(grey, 1), grey, 1e-6f));
    auto spread = [](const Rgba& c) {
        return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
    };
    const Rgba muted{0.5f, 0.45f, 0.4f, 1}, vivid{0.9f, 0.1f, 0.1f, 1};
    // Spread is max minus min channel: 0.1 for muted and 0.8 for vivid, so the gain ratios compare
    // how strongly each colour is pushed.
    const float mutedGain = spread(color::vibrance(muted, 1)) / spread(muted);
    const float vividGain = spread(color::vibrance(vivid, 1)) / spread(vivid);
    EXPECT_GT(mutedGain, 1.5f);
    EXPECT_LT(vividGain, mutedGain);
    // Negative vibrance reduces the spread.
    EXPECT_LT(spread(color::vibrance(muted, -1)), spread(muted));
}

TEST(ColorStages, ColorControls) {
    const Rgba grey{0.3f, 0.3f, 0.3f, 1};
    // Saturation leaves greys alone; 0 saturation makes a colour grey of the same luminance.
    EXPECT_TRUE(rgbaNear(color::colorControls(grey, 0.2f, 0, 1), grey, 1e-6f));
    const Rgba c{0.6f, 0.3f, 0.1f, 1};
    Rgba g = color::colorControls(c, 0, 0, 1);
    EXPECT_NEAR(g.r, g.g, 1e-6f);
    EXPECT_NEAR(g.r, color::luminance709({0.6f, 0.3f, 0.1f}), 1e-6f);
    // Brightness adds, contrast pivots about 0.5.
    EXPECT_TRUE(rgbaNear(color::colorControls(grey, 1, 0.1f, 1), {0.4f, 0.4f, 0.4f, 1}, 1e-6f));
    // Contrast 2 about 0.5: (0.3 - 0.5) * 2 + 0.5 = 0.1.
    EXPECT_TRUE(rgbaNear(color::colorControls(grey, 1, 0, 2), {0.1f, 0.1f, 0.1f, 1}, 1e-6f));
    // On straight colour: a half-transparent pixel is brightened by the same straight amount.
    EXPECT_TRUE(rgbaNear(color::colorControls({0.15f, 0.15f, 0.15f, 0.5f}, 1, 0.1f, 1),
                         {0.2f, 0.2f, 0.2f, 0.5f}, 1e-6f));
}

TEST(ColorStages, RecipeAppliesFormulas) {
    Rgba out =
        sampleOne(solid(0.5f, 0.5f, 0.5f, 0.5f).finalColor({{2, 2, 2}, {1, 1, 1}, {0, 0, 0}}));
    EXPECT_TRUE(rgbaNear(out, {0.125f, 0.125f, 0.125f, 0.5f}, 1e-6f));
}

TEST(ColorStages, GlTransferCurvesFollowTheExactFormula) {
    REQUIRE_GL();
    // The shaders approximate the power segments; check them against the exact curves on
    // both sides of each break point, below zero and far above one (half-float sources), and
    // within 0...1 (16-bit sources, which take the shorter path for values known in range).
    const std::vector<float> encoded{-1.5f, -0.2f, 0.0f,   0.001f, 0.04f,  0.04045f, 0.0405f,
                                     0.1f,  0.5f,  0.999f, 1.0f,   1.001f, 3.0f,     7.5f,
                                     8.2f,  40.0f, 68.0f,  80.0f,  106.0f};
    const std::vector<float> linear{-3.0f,  -0.01f, 0.0f,    0.0005f,  0.0031308f, 0.00314f,
                                    0.05f,  0.18f,  0.9f,    1.0f,     1.01f,      100.0f,
                                    255.0f, 257.0f, 4000.0f, 60000.0f, 65504.0f};
    const std::vector<float> unit{0.0f,   0.0005f, 0.0031308f, 0.0032f, 0.04f,  0.04045f,
                                  0.041f, 0.18f,   0.5f,       0.9f,    0.999f, 1.0f};
    // Builds a one-row image of grey pixels with alpha 1. It also returns each value as quantised
    // into the format, so the exact reference uses what the renderer actually reads.
    auto row = [](const std::vector<float>& values, PixelFormat format) {
        auto b = PixelBuffer::make(static_cast<int>(values.size()), 1, format, true);
        std::vector<float> stored;
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::uint16_t px[4];
            if (format == PixelFormat::rgba16f) {
                px[0] = px[1] = px[2] = floatToHalf(values[i]);
                px[3] = floatToHalf(1.0f);
                stored.push_back(halfToFloat(px[0]));
            } else {
                // 16-bit values are scaled by 65535, which limits this path to 0 to 1.
                px[0] = px[1] = px[2] = static_cast<std::uint16_t>(std::lround(values[i] * 65535));
                px[3] = 65535;
                stored.push_back(px[0] / 65535.0f);
            }
            // Each pixel is four 16-bit words, 8 bytes.
            std::memcpy(&b->bytes[i * 8], px, 8);
        }
        return std::make_pair(Image::fromPixels(b), stored);
    };
    struct Curve {
        const char* name;
        // These are references to the vectors above, which must outlive the curves array.
        const std::vector<float>& values;
        PixelFormat format;
        bool decode;
    } curves[] = {{"to linear", encoded, PixelFormat::rgba16f, true},
                  {"from linear", linear, PixelFormat::rgba16f, false},
                  {"to linear within 0...1", unit, PixelFormat::rgba16, true},
                  {"from linear within 0...1", unit, PixelFormat::rgba16, false}};
    for (const Curve& c : curves) {
        SCOPED_TRACE(c.name);
        auto [image, stored] = row(c.values, c.format);
        const Image converted = c.decode ? image.toLinearSrgb() : image.fromLinearSrgb();
        const int n = static_cast<int>(stored.size());
        // The region is one row of n pixels starting at the origin.
        const FloatRaster gl = glf.renderer->renderToRaster(converted, {0, 0, double(n), 1});
        ASSERT_EQ(gl.width, n);
        for (int i = 0; i < n; ++i) {
            const float x = stored[static_cast<std::size_t>(i)];
            const float exact = c.decode ? color::srgbToLinear(x) : color::linearToSrgb(x);
            // All three colour channels hold the same value, so only green is compared. The
            // relative tolerance gets an absolute floor of 1e-6 for inputs at or near zero.
            EXPECT_NEAR(gl.at(i, 0).g, exact, 1e-4f * std::abs(exact) + 1e-6f) << "input " << x;
        }
    }
    // Inside one pass values can leave the half-float range before they are encoded.
    {
        SCOPED_TRACE("from linear beyond the half-float range");
        auto [image, stored] = row({30000.0f}, PixelFormat::rgba16f);
        const FloatRaster gl = glf.renderer->renderToRaster(
            image.channelGains(4.0f, 40.0f, 400.0f).fromLinearSrgb(), {0, 0, 1, 1});
        ASSERT_EQ(gl.width, 1);
        const Rgba px = gl.at(0, 0);
        const float got[3] = {px.r, px.g, px.b}, gains[3] = {4.0f, 40.0f, 400.0f};
        for (int k = 0; k < 3; ++k) {
            const float exact = color::linearToSrgb(stored[0] * gains[k]);
            EXPECT_NEAR(got[k], exact, 1e-4f * exact) << "gain " << gains[k];
        }
    }
}
