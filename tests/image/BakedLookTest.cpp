#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "ImageTestSupport.h"
#include "VideoFrameSupport.h"
#include "image/ColorLook.h"
#include "image/ColorMath.h"
#include "image/FinalColor.h"
#include "image/ImageHelpers.h"

using namespace tolvane::image;
using namespace tolvane::image::testing;

namespace {

// The settings of a layer's colour look, applied the way the frame pipeline applies them:
// white balance, vibrance and colour controls in linear light, then the final curve.
struct Look {
    const char* name;
    double temperature = 0, tint = 0, vibrance = 0;
    double saturation = 1, brightness = 0, contrast = 1;
    CurvePoints master, red, green, blue;
    float opacity = 1;
};

Image graded(const Image& picture, const Look& l) {
    Image x = picture;
    if (l.opacity != 1) {
        x = x.composited(CompositeOp::sourceIn, Image::constantColor({0, 0, 0, l.opacity}));
    }
    auto inLinear = [](const Image& i, auto f) { return f(i.toLinearSrgb()).fromLinearSrgb(); };
    if (l.temperature != 0 || l.tint != 0) {
        const auto g = color::whiteBalanceGains(6500 + l.temperature * 3000, l.tint * 100, 6500, 0);
        x = inLinear(x, [&](const Image& i) { return i.channelGains(g[0], g[1], g[2]); });
    }
    if (l.vibrance != 0) {
        x = inLinear(x, [&](const Image& i) { return i.vibrance(l.vibrance); });
    }
    if (l.saturation != 1 || l.brightness != 0 || l.contrast != 1) {
        x = inLinear(x, [&](const Image& i) {
            return i.colorControls(l.saturation, l.brightness, l.contrast);
        });
    }
    return x.finalColor(finalColorParameters(l.master, l.red, l.green, l.blue));
}

// Straight colours over the whole cube (every 8-bit level of red along x, green along y, eight
// levels of blue in tiles), with a band of half and no coverage.
Image colourChart() {
    const int w = 256, h = 64;
    std::vector<Rgba> px;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float a = y == 5 ? 0.5f : y == 6 ? 0.0f : 1.0f;
            px.push_back(
                {x / 255.0f, (y * 4 + x % 4) / 255.0f, ((x / 32) * 36 + y % 4) / 255.0f, a});
        }
    }
    return Image::fromPixels(rgbaPixels(w, h, px));
}

// An 8-bit 4:2:0 picture of limited range whose colours stay within the RGB cube.
Image videoChart() {
    auto frame = makeVideoFrame(yuvLayout(64, 32, 1, 1, 8), [](int plane, int x, int row, int c) {
        if (plane == 0) {
            return 16 + (x * 219) / 63;
        }
        // Chroma moving slowly across the picture, so that the 8-bit filter weights of the
        // software rasteriser's chroma upsampling make no difference worth the name.
        return 128 + (c == 0 ? x - 8 : 8 - row);
    });
    return Image::fromVideoFrame(frame);
}

const CurvePoints kNeutral;

std::vector<Look> looks() {
    return {
        {"warm", 0.4, 0.1},
        {"cool with tint", -0.5, -0.3},
        {"vibrant", 0, 0, 0.6},
        {"muted", 0, 0, -0.5},
        {"contrast up", 0, 0, 0, 1, 0, 1.3},
        {"desaturated and darker", 0, 0, 0, 0.4, -0.05, 0.9},
        {"saturated and brighter", 0, 0, 0, 1.5, 0.08, 1.1},
        {"gamma 1.3", 0, 0, 0, 1, 0, 1, {0, 1.3f, 1}},
        {"lifted blacks, lower white", 0, 0, 0, 1, 0, 1, {0.08f, 1, 0.9f}},
        {"per-channel curve",
         0,
         0,
         0,
         1,
         0,
         1,
         kNeutral,
         {0, 1.1f, 0.95f},
         {0.02f, 1, 1},
         {0, 0.9f, 1}},
        {"everything", 0.3, -0.2, 0.4, 1.2, 0.02, 1.15, {0.03f, 1.1f, 0.95f}},
        {"everything, faded",
         -0.2,
         0.2,
         0.3,
         0.8,
         -0.02,
         1.2,
         {0, 1.05f, 1},
         kNeutral,
         kNeutral,
         kNeutral,
         0.6f},
    };
}

struct Rendered {
    float worst;
    gl::RenderStats stats;
    FloatRaster out;
};

// The second render of the picture: a look is baked once it has been shown before.
Rendered renderAgainstReference(gl::GlRenderer& r, const Image& image, const Rect& region) {
    FloatRaster ref = cpu::renderReference(image, region);
    r.renderToRaster(image, region);
    FloatRaster out = r.renderToRaster(image, region);
    EXPECT_FALSE(out.rgba.empty()) << r.lastError();
    return {maxDifference(out, ref), r.lastStats(), out};
}

}  // namespace

TEST(BakedLook, EveryLookOfTheTableIsWithinTwoLevelsOfTheReference) {
    REQUIRE_GL();
    gl::GlRenderer baking, exact;
    baking.setLookBaking(gl::GlRenderer::LookBaking::always);
    exact.setLookBaking(gl::GlRenderer::LookBaking::never);
    // Looks that act on each channel alone are read from a channel table; the others mix the
    // channels, which a table along the grey axis cannot see, and are read from a cube.
    const std::set<std::string> perChannel = {"warm",
                                              "cool with tint",
                                              "contrast up",
                                              "gamma 1.3",
                                              "lifted blacks, lower white",
                                              "per-channel curve"};
    // Looks that turn some colours steeply (a run through black in linear light, a kink of
    // vibrance below black) have no cube within the bound and are computed.
    const std::set<std::string> computedOnStills = {"saturated and brighter", "everything",
                                                    "everything, faded"};
    const struct {
        const char* name;
        Image picture;
        Rect region;
    } pictures[] = {{"still", colourChart(), {0, 0, 256, 64}},
                    {"video", videoChart(), {0, 0, 64, 32}}};
    for (const auto& p : pictures) {
        const bool still = std::string(p.name) == "still";
        for (const Look& l : looks()) {
            SCOPED_TRACE(std::string(p.name) + ": " + l.name);
            const Image image = graded(p.picture, l);
            const Rendered baked = renderAgainstReference(baking, image, p.region);
            const Rendered computed = renderAgainstReference(exact, image, p.region);
            EXPECT_EQ(computed.stats.bakedLooks, 0);
            if (still) {
                EXPECT_EQ(baked.stats.bakedLooks, computedOnStills.count(l.name) ? 0 : 1);
                EXPECT_EQ(baked.stats.tableLooks, perChannel.count(l.name) ? 1 : 0);
            } else if (perChannel.count(l.name) == 0) {
                EXPECT_EQ(baked.stats.tableLooks, 0);
            }
            // Video is read with the software rasteriser's 8-bit filter weights, which the
            // computed path shows as well; the cube adds at most its bound.
            EXPECT_LE(baked.worst, kBakedLookBound + (still ? 0 : computed.worst));
            // The figures for the record: worst channel error against the reference, baked and
            // computed, and between the two, in 8-bit levels.
            std::printf("%-6s %-28s %-6s %.2f/255, computed %.2f/255, apart %.2f/255\n", p.name,
                        l.name,
                        baked.stats.tableLooks   ? "table"
                        : baked.stats.bakedLooks ? "cube"
                                                 : "exact",
                        baked.worst * 255, computed.worst * 255,
                        maxDifference(baked.out, computed.out) * 255);
        }
    }
}

TEST(BakedLook, AChannelTableIsAlsoReadInGlslEs) {
    REQUIRE_GL();
    // Mesa's desktop contexts accept GLSL ES 3.00 shaders, uniform blocks included.
    gl::GlRenderer es(gl::GlslDialect::es300);
    es.setLookBaking(gl::GlRenderer::LookBaking::always);
    const Look warm{"warm", 0.4, 0.1};
    const Rendered r = renderAgainstReference(es, graded(colourChart(), warm), {0, 0, 256, 64});
    EXPECT_EQ(r.stats.tableLooks, 1);
    EXPECT_LE(r.worst, kBakedLookBound);
}

TEST(BakedLook, LooksOfManyLayersInOnePassEachReadTheirOwnTable) {
    REQUIRE_GL();
    gl::GlRenderer r;
    r.setLookBaking(gl::GlRenderer::LookBaking::always);
    // Strips of the chart, each warmed by its own amount (as many as the renderer remembers),
    // composited in one pass, and two strips sharing the first one's look.
    const Image chart = colourChart();
    Image layers = Image::constantColor({0, 0, 0, 1});
    for (int i = 0; i < 10; ++i) {
        const Look warm{"warm", 0.1 + 0.03 * (i % 8), 0.05};
        layers = graded(chart, warm).cropped({i * 12.0, 0, 12, 64}).compositedOver(layers);
    }
    const Rendered out =
        renderAgainstReference(r, layers.cropped({0, 0, 120, 64}), {0, 0, 120, 64});
    EXPECT_EQ(out.stats.tableLooks, 10);
    EXPECT_LE(out.worst, kBakedLookBound);
}

TEST(BakedLook, AnIdentityLookUsesNoCube) {
    REQUIRE_GL();
    const Look identity{"identity"};
    const Look faded{"faded", 0, 0, 0, 1, 0, 1, kNeutral, kNeutral, kNeutral, kNeutral, 0.5f};
    for (const Image& picture : {colourChart(), videoChart()}) {
        for (const Look& l : {identity, faded}) {
            SCOPED_TRACE(l.name);
            const Rendered r =
                renderAgainstReference(*glf.renderer, graded(picture, l), {0, 0, 64, 32});
            EXPECT_LE(r.worst, 4e-3f);
            EXPECT_EQ(r.stats.bakedLooks, 0);
            EXPECT_EQ(r.stats.lookCubesBuilt, 0);
        }
    }
}

TEST(BakedLook, ALookNoCubeFollowsWithinTheBoundIsComputed) {
    REQUIRE_GL();
    // A middle point of 0.5 is a square root: steeper near black than any cube or channel
    // table can follow.
    const Look steep{"steep", 0, 0, 0, 1, 0, 1, {0, 0.5f, 1}};
    ColorLook look;
    look.steps.push_back({NodeKind::finalColor,
                          {},
                          finalColorParameters(steep.master, kNeutral, kNeutral, kNeutral)});
    const BakedLook attempt = bakeLook(look, 0, 1, kBakedLookBound);
    EXPECT_FALSE(attempt.cube);
    EXPECT_GT(attempt.worstError, kBakedLookBound);
    const ChannelTable table = bakeChannelTable(look, 0, 1, kBakedLookBound);
    EXPECT_TRUE(table.entries.empty());
    EXPECT_GT(table.worstError, kBakedLookBound);

    gl::GlRenderer baking;
    baking.setLookBaking(gl::GlRenderer::LookBaking::always);
    const Rendered r =
        renderAgainstReference(baking, graded(colourChart(), steep), {0, 0, 256, 64});
    EXPECT_EQ(r.stats.bakedLooks, 0);
    EXPECT_LE(r.worst, 4e-3f);
}

TEST(BakedLook, ALookIsBakedOnceWhenItIsShownAgainWhateverTheRecipe) {
    REQUIRE_GL();
    gl::GlRenderer r;
    r.setLookBaking(gl::GlRenderer::LookBaking::always);
    const Image chart = colourChart();
    const Look first{"first", 0.2, 0, 0.3};
    const Look second{"second", 0.2, 0, 0.35};
    const Rect region{0, 0, 32, 8};
    const struct {
        const Look& look;
        int built;
        int baked;
    } steps[] = {
        // While a look changes from frame to frame (a slider being dragged) nothing is baked.
        {first, 0, 0},
        {second, 0, 0},
        // Once it stays it is baked, once.
        {second, 1, 1},
        {second, 0, 1},
        {first, 1, 1},
        {first, 0, 1},
        {second, 0, 1},
    };
    for (const auto& s : steps) {
        // A new recipe each time, as each frame of a playing layer makes.
        r.renderToRaster(graded(chart, s.look).cropped(region), region);
        EXPECT_EQ(r.lastStats().lookCubesBuilt, s.built) << s.look.name;
        EXPECT_EQ(r.lastStats().bakedLooks, s.baked) << s.look.name;
    }
    EXPECT_EQ(r.rememberedLooks(), 2u);
}

TEST(BakedLook, ByDefaultOnlyLooksThatCostMoreThanALookupAreBaked) {
    REQUIRE_GL();
    const Look curve{"curve", 0, 0, 0, 1, 0, 1, {0.03f, 1.1f, 0.95f}};
    const Look warm{"warm", 0.3, 0.1};
    const Look desaturated{"desaturated", 0, 0, 0, 0.8};
    const Look brighter{"brighter", 0, 0, 0, 1, 0.05};
    const Look warmWithCurve{"warm with a curve", 0.3, 0.1, 0, 1, 0, 1, {0.03f, 1.1f, 0.95f}};
    const Look vibrantWithCurve{"vibrant with a curve", 0, 0, 0.3, 1, 0, 1, {0.03f, 1.1f, 0.95f}};
    // A channel table costs less than a cube: a look that acts on each channel alone is read
    // from one where it costs more to compute than the table, one that mixes the channels only
    // where it costs more than the cube.
    const struct {
        const Look& look;
        int baked;
        int table;
    } cases[] = {{curve, 0, 0},       {warm, 1, 1},          {brighter, 1, 1},
                 {desaturated, 0, 0}, {warmWithCurve, 1, 1}, {vibrantWithCurve, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.look.name);
        const Rendered r =
            renderAgainstReference(*glf.renderer, graded(colourChart(), c.look), {0, 0, 256, 64});
        EXPECT_EQ(r.stats.bakedLooks, c.baked);
        EXPECT_EQ(r.stats.tableLooks, c.table);
        EXPECT_EQ(r.stats.lookCubesBuilt, c.baked);
        EXPECT_LE(r.worst, kBakedLookBound);
    }
}

TEST(BakedLook, OnlyStepsThatLeaveSaturationBeActOnEachChannelAlone) {
    const auto step = [](NodeKind kind, std::array<double, 4> values) {
        ColorLook look;
        look.steps = {{NodeKind::toLinear, {}, {}}, {kind, values, {}}};
        return look;
    };
    const struct {
        const char* name;
        ColorLook look;
        bool perChannel;
    } cases[] = {
        {"gains", step(NodeKind::channelGain, {1.1, 1, 0.9}), true},
        {"brightness and contrast", step(NodeKind::colorControls, {1, 0.05, 1.2}), true},
        {"saturation", step(NodeKind::colorControls, {0.8, 0, 1}), false},
        {"no vibrance", step(NodeKind::vibrance, {0}), true},
        {"vibrance", step(NodeKind::vibrance, {0.3}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.look.perChannel(), c.perChannel) << c.name;
        // The reference's formulas agree: a colour's channels are what the grey of each
        // channel's value gives, exactly when the look acts on each channel alone.
        const color::Vec3 u{0.6f, 0.3f, 0.1f};
        const color::Vec3 whole = c.look.apply(u);
        bool follows = true;
        for (int k = 0; k < 3; ++k) {
            follows = follows && std::fabs(whole[k] - c.look.apply({u[k], u[k], u[k]})[k]) < 1e-6f;
        }
        EXPECT_EQ(follows, c.perChannel) << c.name;
    }
}
