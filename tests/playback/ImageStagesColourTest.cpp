/*
 * Checks the colour and chroma-key image stages. Each test builds settings from a default layer
 * record with one or two fields changed and runs them on small solid or quadrant pictures. It then
 * reads back a pixel or counts the filter nodes in the resulting graph. Node counts show which
 * filters a setting adds, and an identical node pointer shows that neutral settings return the
 * input itself. Non-finite values are checked to add no filter, and output settings are checked to
 * carry no opacity and no keying.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "PictureSupport.h"
#include "playback/ImageStages.h"

using namespace tolvane;
using namespace tolvane::playback;
using namespace tolvane::playback::testing;
using image::NodeKind;
using image::Rgba;

namespace {

// Applies edit to a default record and converts it with a default player, so each test spells out
// only the fields it changes.
ProcessingSettings layerWith(const std::function<void(model::LayerState&)>& edit) {
    model::LayerState record;
    edit(record);
    return layerProcessingSettings(&record, state::PlayerInfo{});
}

// Reads the pixel at the origin; the pictures passed in are single-coloured, so any pixel would
// do.
Rgba colourOf(const image::Image& picture) {
    return pixelAt(picture, 0, 0);
}

// Mid grey has equal channels, so any gap between red and blue after an adjustment comes from that
// adjustment.
const Rgba kGrey{0.5f, 0.5f, 0.5f, 1};

}  // namespace

TEST(ColourStage, DefaultsCostNothing) {
    const image::Image p = quadrants(8, 4);
    // With no record, stages::all adds nothing: the same node comes back and the quadrants keep
    // their order.
    const image::Image out = stages::all(p, layerProcessingSettings(nullptr, {}), {0, 0, 8, 4});
    EXPECT_EQ(out.node(), p.node());
    EXPECT_EQ(corners(out, {0, 0, 8, 4}), "RGBY");
}

TEST(ColourStage, ANeutralCurveStillClearsNegativeColour) {
    const image::Image black = solid(2, 2, {0, 0, 0, 1});
    // Brightness -0.2 on black would go below zero; the result is a finalColor node with an
    // identity curve, and red still reads 0.
    const image::Image out = stages::colour(black, layerWith([](auto& r) { r.brightness = -0.2; }));
    EXPECT_EQ(out.node()->kind, NodeKind::finalColor);
    EXPECT_TRUE(out.node()->finalColor.isIdentity());
    EXPECT_EQ(colourOf(out).r, 0.0f);
}

TEST(ColourStage, AdjustmentsInARowShareOneTripToLinearLight) {
    const image::Image orange = solid(2, 2, {1, 0.5f, 0, 1});
    const image::Image out = stages::colour(orange, layerWith([](auto& r) {
                                                r.temp = 0.3;
                                                r.vibrance = 0.4;
                                                r.saturation = 1.2;
                                            }));
    // Three linear-light adjustments together add exactly one conversion into linear light and one
    // back out.
    EXPECT_EQ(nodesOf(out, NodeKind::toLinear).size(), 1u);
    EXPECT_EQ(nodesOf(out, NodeKind::fromLinear).size(), 1u);
}

TEST(ColourStage, OpacityScalesThePremultipliedColour) {
    const image::Image red = solid(2, 2, {1, 0, 0, 1});
    const image::Image half = stages::colour(red, layerWith([](auto& r) { r.alpha = 0.5; }));
    // Premultiplied: red at opacity 0.5 reads r 0.5 and a 0.5, made by a single blend node.
    const Rgba c = colourOf(half);
    EXPECT_NEAR(c.r, 0.5f, 1e-3);
    EXPECT_NEAR(c.a, 0.5f, 1e-3);
    EXPECT_EQ(nodesOf(half, NodeKind::blend).size(), 1u);
    // Opaque, absent or not a number: no blend at all; beyond 0...1 clamped.
    for (double a : {1.0, double(NAN)}) {
        EXPECT_TRUE(
            nodesOf(stages::colour(red, layerWith([&](auto& r) { r.alpha = a; })), NodeKind::blend)
                .empty());
    }
    // Out-of-range opacities are clamped: -3 gives alpha 0 and 7 gives alpha 1.
    EXPECT_NEAR(colourOf(stages::colour(red, layerWith([](auto& r) { r.alpha = -3; }))).a, 0, 1e-6);
    EXPECT_NEAR(colourOf(stages::colour(red, layerWith([](auto& r) { r.alpha = 7; }))).a, 1, 1e-6);
}

TEST(ColourStage, TemperatureAndTintShiftTheWhiteBalanceInLinearLight) {
    const image::Image grey = solid(2, 2, kGrey);
    // Warming by 1 must lift red over blue by more than 0.05; cooling by -1 does the reverse.
    const Rgba warm = colourOf(stages::colour(grey, layerWith([](auto& r) { r.temp = 1; })));
    EXPECT_GT(warm.r, warm.b + 0.05f);
    const Rgba cool = colourOf(stages::colour(grey, layerWith([](auto& r) { r.temp = -1; })));
    EXPECT_LT(cool.r, cool.b - 0.05f);
    // Tint pulls green away from red on an otherwise equal grey.
    const Rgba tinted = colourOf(stages::colour(grey, layerWith([](auto& r) { r.tint = 1; })));
    EXPECT_NE(tinted.g, tinted.r);
    const image::Image adjusted = stages::colour(grey, layerWith([](auto& r) { r.temp = 0.5; }));
    // White balance is one channelGain node inside a single trip to linear light.
    EXPECT_EQ(nodesOf(adjusted, NodeKind::channelGain).size(), 1u);
    EXPECT_EQ(nodesOf(adjusted, NodeKind::toLinear).size(), 1u);
    // Not a number or endless: no change.
    for (double t : {double(NAN), double(INFINITY)}) {
        EXPECT_TRUE(nodesOf(stages::colour(grey, layerWith([&](auto& r) {
                                               r.temp = t;
                                               r.tint = t;
                                           })),
                            NodeKind::channelGain)
                        .empty());
    }
}

TEST(ColourStage, ColourControlsVibranceAndCurve) {
    const image::Image orange = solid(2, 2, {1, 0.5f, 0, 1});
    const Rgba grey =
        colourOf(stages::colour(orange, layerWith([](auto& r) { r.saturation = 0; })));
    EXPECT_NEAR(grey.r, grey.g, 1e-3);
    EXPECT_NEAR(grey.g, grey.b, 1e-3);
    const Rgba darker =
        colourOf(stages::colour(orange, layerWith([](auto& r) { r.brightness = -0.2; })));
    // Brightness -0.2 takes red from 1 to below 0.95.
    EXPECT_LT(darker.r, 0.95f);
    const image::Image vivid = stages::colour(orange, layerWith([](auto& r) { r.vibrance = 0.5; }));
    EXPECT_EQ(nodesOf(vivid, NodeKind::vibrance).size(), 1u);
    // A muted colour gains saturation.
    const image::Image muted = solid(2, 2, {0.6f, 0.5f, 0.4f, 1});
    // A baseline from the stage with no adjustments, so the vibrance change is measured against
    // the stage's own plain output.
    const Rgba before = colourOf(stages::colour(muted, layerWith([](auto&) {})));
    const Rgba after = colourOf(stages::colour(muted, layerWith([](auto& r) { r.vibrance = 1; })));
    // Vibrance 1 must widen this muted colour's red-blue gap (0.2 in the input) by more than 0.02.
    EXPECT_GT(after.r - after.b, before.r - before.b + 0.02f);
    // The curve: master white 0.5 halves white.
    const image::Image white = solid(2, 2, {1, 1, 1, 1});
    model::GammaCurve curve;
    curve.master.white = 0.5f;
    const Rgba halved =
        colourOf(stages::colour(white, layerWith([&](auto& r) { r.gamma = curve; })));
    // The curve acts on colour only: red halves to 0.5 while alpha stays 1.
    EXPECT_NEAR(halved.r, 0.5f, 1e-3);
    EXPECT_NEAR(halved.a, 1.0f, 1e-6);
    // Points that are not numbers read as neutral.
    curve.master.white = NAN;
    curve.red.middle = NAN;
    // NaN curve points are read as neutral when the settings are built, leaving an identity
    // finalColor.
    EXPECT_TRUE(layerWith([&](auto& r) { r.gamma = curve; }).finalColor.isIdentity());
    // Neutral or unusable adjustments skip their filters.
    const image::Image same = stages::colour(orange, layerWith([](auto& r) {
                                                 r.saturation = NAN;
                                                 r.brightness = INFINITY;
                                                 r.contrast = 1;
                                                 r.vibrance = 0;
                                             }));
    // NaN saturation, infinite brightness, contrast 1 and vibrance 0 each add nothing, so the
    // orange node itself comes back.
    EXPECT_EQ(same.node(), orange.node());
}

TEST(ColourStage, OutputUsesItsLookWithoutOpacity) {
    state::PlayerInfo look;
    look.saturation = 0;
    look.curve.master.black = 0.5f;
    const ProcessingSettings s = outputProcessingSettings(look);
    // Output settings carry no opacity at all.
    EXPECT_FALSE(s.opacity);
    // Saturation 0 plus a black point of 0.5, applied to black: red comes out at 0.5.
    const Rgba c = colourOf(stages::colour(solid(2, 2, {0, 0, 0, 1}), s));
    EXPECT_NEAR(c.r, 0.5f, 1e-3);  // black lifted by the black point
}

TEST(ChromaKeyStage, KeysTheChosenColourOnly) {
    const image::Image green = solid(2, 2, {0, 1, 0, 1});
    const image::Image blue = solid(2, 2, {0, 0, 1, 1});
    const auto greenKey =
        layerWith([](auto& r) { r.transparent = model::LayerTransparency::chromaKeyGreen; });
    const auto blueKey =
        layerWith([](auto& r) { r.transparent = model::LayerTransparency::chromaKeyBlue; });
    // Each key clears alpha only on its own colour. The green key takes green to 0 and leaves blue
    // at 1; the blue key does the reverse.
    EXPECT_NEAR(colourOf(stages::chromaKey(green, greenKey)).a, 0, 1e-3);
    EXPECT_NEAR(colourOf(stages::chromaKey(blue, greenKey)).a, 1, 1e-3);
    EXPECT_NEAR(colourOf(stages::chromaKey(blue, blueKey)).a, 0, 1e-3);
    EXPECT_NEAR(colourOf(stages::chromaKey(green, blueKey)).a, 1, 1e-3);
    // Limited to the input's extent.
    EXPECT_EQ(stages::chromaKey(green, greenKey).extent(), green.extent());
    // Normal transparency, and every output, keys nothing.
    EXPECT_EQ(stages::chromaKey(green, layerWith([](auto&) {})).node(), green.node());
    // Output settings from a default look report normal transparency, so chromaKey passes them
    // through.
    EXPECT_EQ(outputProcessingSettings({}).transparency, model::LayerTransparency::normal);
}
