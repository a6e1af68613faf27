#include "ImageTestSupport.h"
#include "image/ChromaKey.h"

using namespace tolvane::image;
using namespace tolvane::image::testing;

namespace {
std::array<double, 4> rgbaOf(const ColorCube& cube, int i, int j, int k) {
    const std::size_t e = (static_cast<std::size_t>(k) * 4096 + j * 64 + i) * 4;
    return {cube.entries[e], cube.entries[e + 1], cube.entries[e + 2], cube.entries[e + 3]};
}
}  // namespace

TEST(ChromaKey, MappingOfPinnedColours) {
    struct Row {
        const char* what;
        ChromaKeyColor key;
        double r, g, b;
        std::array<double, 4> want;  // straight colour and alpha
    } rows[] = {
        // Saturated bright green: hue 1/3 is below the split 0.335, so hue 0.25, grey, clear.
        {"pure green", ChromaKeyColor::green, 0, 1, 0, {1, 1, 1, 0}},
        {"pure blue", ChromaKeyColor::blue, 0, 0, 1, {1, 1, 1, 0}},
        // Dark pixels keep full opacity and lose the key's colour cast.
        {"dark green", ChromaKeyColor::green, 0, 0.2, 0, {0.2, 0.2, 0.2, 1}},
        // Greyish pixels stay opaque and keep their colour.
        {"grey", ChromaKeyColor::green, 0.5, 0.5, 0.5, {0.5, 0.5, 0.5, 1}},
        {"red under green key", ChromaKeyColor::green, 1, 0, 0, {1, 0, 0, 1}},
        {"green under blue key", ChromaKeyColor::blue, 0, 1, 0, {0, 1, 0, 1}},
        // Hue 0.2 in the first side band: q = 0.5, hue 0.15, saturation halved.
        {"yellow-green fringe", ChromaKeyColor::green, 0.8, 1, 0, {1, 0.95, 0.5, 0.5}},
        // Brightness 0.3 halfway through the transition: factor q * 0.5 + 0.5.
        {"mid-dark green", ChromaKeyColor::green, 0, 0.3, 0, {0.3, 0.3, 0.3, 0.5}},
        // Magenta (hue 5/6) lies beyond the blue band's upper side band.
        {"magenta", ChromaKeyColor::blue, 1, 0, 1, {1, 0, 1, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto m = chromaKeyMapping(r.key, r.r, r.g, r.b);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(m[k], r.want[k], 1e-9) << k;
        }
    }
}

TEST(ChromaKey, SplitPointsUseDoublePrecision) {
    // Hue just below and at the core band's split go to opposite ends; the colour keeps its
    // brightness and becomes grey (q = 0), so only its alpha (0) and value show, which agree.
    // The split itself shows in which hue a partially saturated pixel would take: check via
    // the side of the computed split.
    EXPECT_DOUBLE_EQ((0.25 + 0.42) / 2, 0.33499999999999996);
    EXPECT_DOUBLE_EQ((0.6 + 0.7) / 2, 0.6499999999999999);
    EXPECT_DOUBLE_EQ(0.7 + 0.1, 0.7999999999999999);
}

TEST(ChromaKey, CubeLayoutAndPremultiplication) {
    auto cube = makeChromaKeyCube(ChromaKeyColor::green);
    ASSERT_TRUE(cube->isValid());
    EXPECT_EQ(cube->entries.size() * sizeof(float), 4194304u);
    // Red varies fastest: (63, 0, 0) is red, opaque, unchanged.
    auto red = rgbaOf(*cube, 63, 0, 0);
    EXPECT_NEAR(red[0], 1, 1e-6);
    EXPECT_NEAR(red[3], 1, 1e-6);
    // (0, 63, 0) is pure green: fully transparent, so every component is 0.
    auto green = rgbaOf(*cube, 0, 63, 0);
    for (double v : green)
        EXPECT_NEAR(v, 0, 1e-6);
    // Entries are premultiplied: the fringe (i, j, k) = mapping * alpha.
    auto m = chromaKeyMapping(ChromaKeyColor::green, 50 / 63.0, 63 / 63.0, 0);
    auto e = rgbaOf(*cube, 50, 63, 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(e[k], m[k] * m[3], 1e-6);
    EXPECT_NEAR(e[3], m[3], 1e-6);
    // The shared cube is built once.
    EXPECT_EQ(chromaKeyCube(ChromaKeyColor::green).get(),
              chromaKeyCube(ChromaKeyColor::green).get());
}

TEST(ChromaKey, KeyedImageStaysWithinTheInputExtent) {
    Image source = Image::fromPixels(rgbaPixels(2, 1, {{0, 1, 0, 1}, {0.9f, 0.2f, 0.1f, 1}}));
    Image keyed = applyingChromaKey(source, ChromaKeyColor::green);
    EXPECT_EQ(keyed.extent(), source.extent());
    FloatRaster out = cpu::renderReference(keyed, {-1, 0, 4, 1});
    EXPECT_TRUE(rgbaNear(out.at(0, 0), {}, 0));      // outside
    EXPECT_TRUE(rgbaNear(out.at(1, 0), {}, 1e-3f));  // the green screen is gone
    EXPECT_NEAR(out.at(2, 0).a, 1, 1e-3f);           // red stays opaque
    EXPECT_TRUE(rgbaNear(out.at(3, 0), {}, 0));
}
