/*
 * Pins the result of every blend mode for one opaque foreground and background pair, then checks
 * the CPU blend kernels, the premultiplied form for translucent layers, two masking operators, the
 * GL renderer and the raw-value mapping against that pair. The shared table drives four of the
 * tests. Each table row holds the mode and its pure blend result B(Cb, Cs). The translucent test
 * builds its expectations from those same rows, so one wrong pinned value fails several tests at
 * once.
 */
#include "ImageTestSupport.h"
#include "image/ColorMath.h"

using namespace tolvane::image;
using namespace tolvane::image::testing;

namespace {

// One table row: a mode and the colour it must produce when both layers are opaque.
struct Pinned {
    BlendMode mode;
    color::Vec3 result;  // B(Cb, Cs) for the colours below, from the published formulas
};

// Foreground Cs = (0.8, 0.3, 0.6) over background Cb = (0.4, 0.7, 0.1): different saturations
// and luminosities, so hue, saturation, colour and luminosity all differ from each other.
constexpr color::Vec3 kCs{0.8f, 0.3f, 0.6f};
constexpr color::Vec3 kCb{0.4f, 0.7f, 0.1f};

// One row per mode, listed in raw enum order; EveryModeMatchesItsFormula checks both the count and
// the order. Example: multiply gives 0.8 * 0.4 = 0.32 for red, and screen gives 1 - 0.2 * 0.6 =
// 0.88.
const Pinned kTable[] = {
    {BlendMode::normal, {0.800000f, 0.300000f, 0.600000f}},
    {BlendMode::darken, {0.400000f, 0.300000f, 0.100000f}},
    {BlendMode::multiply, {0.320000f, 0.210000f, 0.060000f}},
    {BlendMode::colorBurn, {0.250000f, 0.000000f, 0.000000f}},
    {BlendMode::linearBurn, {0.200000f, 0.000000f, 0.000000f}},
    {BlendMode::darkerColor, {0.800000f, 0.300000f, 0.600000f}},
    {BlendMode::lighten, {0.800000f, 0.700000f, 0.600000f}},
    {BlendMode::screen, {0.880000f, 0.790000f, 0.640000f}},
    {BlendMode::colorDodge, {1.000000f, 1.000000f, 0.250000f}},
    {BlendMode::lighterColor, {0.400000f, 0.700000f, 0.100000f}},
    {BlendMode::overlay, {0.640000f, 0.580000f, 0.120000f}},
    {BlendMode::softLight, {0.539473f, 0.616000f, 0.139200f}},
    {BlendMode::hardLight, {0.760000f, 0.420000f, 0.280000f}},
    {BlendMode::pinLight, {0.600000f, 0.600000f, 0.200000f}},
    {BlendMode::hardMix, {1.000000f, 1.000000f, 0.000000f}},
    {BlendMode::difference, {0.400000f, 0.400000f, 0.500000f}},
    {BlendMode::exclusion, {0.560000f, 0.580000f, 0.580000f}},
    {BlendMode::subtract, {0.000000f, 0.400000f, 0.000000f}},
    {BlendMode::divide, {0.500000f, 1.000000f, 0.166667f}},
    {BlendMode::hue, {0.924400f, 0.324400f, 0.684400f}},
    {BlendMode::saturation, {0.424000f, 0.674000f, 0.174000f}},
    {BlendMode::color, {0.861000f, 0.361000f, 0.661000f}},
    {BlendMode::luminosity, {0.339000f, 0.639000f, 0.039000f}},
};

// With alpha 1 the straight and premultiplied forms are equal, so blending two opaque colours
// yields B(Cb, Cs) directly.
Rgba opaque(const color::Vec3& c) {
    return {c[0], c[1], c[2], 1};
}

}  // namespace

TEST(BlendTable, EveryModeMatchesItsFormula) {
    // A mode added to the enum without a table row fails here instead of going untested.
    ASSERT_EQ(std::size(kTable), static_cast<std::size_t>(kBlendModeCount));
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        const Pinned& p = kTable[i];
        SCOPED_TRACE(std::string(blendModeName(p.mode)));
        // Row i must hold raw value i, so the table can also be read by index.
        EXPECT_EQ(static_cast<int>(p.mode), static_cast<int>(i)) << "table order is the raw order";
        EXPECT_TRUE(rgbaNear(color::blend(kernelOf(p.mode), opaque(kCs), opaque(kCb)),
                             opaque(p.result), 1e-5f));
    }
}

TEST(BlendTable, TranslucentLayersUseThePremultipliedGeneralForm) {
    const float as = 0.5f, ab = 0.8f;
    // Both layers are premultiplied by their alpha before blending.
    const Rgba s{kCs[0] * as, kCs[1] * as, kCs[2] * as, as};
    const Rgba b{kCb[0] * ab, kCb[1] * ab, kCb[2] * ab, ab};
    for (const Pinned& p : kTable) {
        SCOPED_TRACE(std::string(blendModeName(p.mode)));
        // Result colour is Cs(1 - ab) + Cb(1 - as) + as*ab*B, and alpha is 0.5 + 0.8 - 0.4 = 0.9.
        // For normal red: 0.08 + 0.16 + 0.32 = 0.56.
        Rgba want{s.r * (1 - ab) + b.r * (1 - as) + as * ab * p.result[0],
                  s.g * (1 - ab) + b.g * (1 - as) + as * ab * p.result[1],
                  s.b * (1 - ab) + b.b * (1 - as) + as * ab * p.result[2], as + ab - as * ab};
        EXPECT_TRUE(rgbaNear(color::blend(kernelOf(p.mode), s, b), want, 1e-5f));
    }
    // Fully transparent foreground leaves the background; transparent background shows the
    // foreground, whatever the mode.
    for (const Pinned& p : kTable) {
        EXPECT_TRUE(rgbaNear(color::blend(kernelOf(p.mode), Rgba{}, b), b, 1e-6f));
        EXPECT_TRUE(rgbaNear(color::blend(kernelOf(p.mode), s, Rgba{}), s, 1e-6f));
    }
}

// sourceIn scales the source by the background alpha, e.g. 0.4 * 0.9 = 0.36 and alpha 0.5 * 0.9 =
// 0.45. destinationIn scales the background by the source alpha, e.g. 0.3 * 0.5 = 0.15.
TEST(BlendTable, MaskingOperators) {
    const Rgba s{0.4f, 0.2f, 0.1f, 0.5f}, b{0.3f, 0.6f, 0.9f, 0.9f};
    EXPECT_TRUE(
        rgbaNear(color::blend(BlendKernel::sourceIn, s, b), {0.36f, 0.18f, 0.09f, 0.45f}, 1e-6f));
    EXPECT_TRUE(rgbaNear(color::blend(BlendKernel::destinationIn, s, b),
                         {0.15f, 0.3f, 0.45f, 0.45f}, 1e-6f));
}

TEST(BlendTable, GlKernelsMatchThePinnedValues) {
    REQUIRE_GL();
    // Both inputs are constant colours, so a single pixel is enough to check each mode.
    const Rect px{0, 0, 1, 1};
    for (const Pinned& p : kTable) {
        SCOPED_TRACE(std::string(blendModeName(p.mode)));
        Image fg = Image::constantColor(opaque(kCs));
        Image bg = Image::constantColor(opaque(kCb));
        FloatRaster out = glf.renderer->renderToRaster(fg.blended(p.mode, bg), px);
        ASSERT_EQ(out.width, 1);
        // The tolerance of 1e-3, a hundred times looser than the CPU check, leaves room for
        // rounding in the GL path.
        EXPECT_TRUE(rgbaNear(out.at(0, 0), opaque(p.result), 1e-3f));
    }
}

TEST(BlendTable, RawValuesMapToModes) {
    EXPECT_EQ(blendModeFromRaw(0), BlendMode::normal);
    EXPECT_EQ(blendModeFromRaw(17), BlendMode::subtract);
    EXPECT_EQ(blendModeFromRaw(22), BlendMode::luminosity);
    // The table has 23 modes (raw 0 to 22), so 23 and negative values must map to no mode.
    EXPECT_FALSE(blendModeFromRaw(23).has_value());
    EXPECT_FALSE(blendModeFromRaw(-1).has_value());
}
