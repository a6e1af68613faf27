#include <gtest/gtest.h>

#include <cmath>

#include "PictureSupport.h"
#include "playback/ImageStages.h"

using namespace tolvane;
using namespace tolvane::playback;
using namespace tolvane::playback::testing;
using image::NodeKind;
using image::Rect;

namespace {

ProcessingSettings layerBlur(model::BlurType type, std::optional<double> radius,
                             model::BlurBorder border = model::BlurBorder::stretch) {
    model::LayerState record;
    record.blurType = type;
    record.blurRadius = radius;
    record.blurBorder = border;
    return layerProcessingSettings(&record, state::PlayerInfo{});
}

// The blur node's radius and the scale the picture was blurred at.
struct BlurRun {
    double radius = 0;
    double scale = 1;
};

std::optional<BlurRun> blurRun(const image::Image& picture) {
    auto gauss = nodesOf(picture, NodeKind::gaussianBlur);
    auto bokeh = nodesOf(picture, NodeKind::bokehBlur);
    if (gauss.size() + bokeh.size() != 1) {
        return std::nullopt;
    }
    const image::Node* blur = gauss.empty() ? bokeh.front() : gauss.front();
    BlurRun run{blur->values[0], 1};
    for (const image::Node* n : nodesOf(picture, NodeKind::affine)) {
        if (n->sampling == image::Sampling::nearest) {
            run.scale = n->transform.a;
        }
    }
    return run;
}

}  // namespace

TEST(BlurStage, RadiusIsAFractionOfTheLargerSideAtMostOneHalf) {
    const Rect parent{0, 0, 40, 20};
    const image::Image p = quadrants(40, 20);
    // 0.1 of 40 pixels.
    auto run = blurRun(stages::blur(p, layerBlur(model::BlurType::fog, 0.1), parent));
    ASSERT_TRUE(run);
    EXPECT_DOUBLE_EQ(run->radius, 4);
    EXPECT_DOUBLE_EQ(run->scale, 1);
    // 0.8 acts as 0.5, and so does a radius of a million: 20 pixels.
    for (double r : {0.8, 1e6, double(INFINITY)}) {
        run = blurRun(stages::blur(p, layerBlur(model::BlurType::fog, r), parent));
        ASSERT_TRUE(run) << r;
        EXPECT_DOUBLE_EQ(run->radius, 20) << r;
    }
}

TEST(BlurStage, LargeOutputsAndRadiiBlurAScaledDownPicture) {
    // The documented example: 3840 x 2160, radius 0.01: 38.4 px, budget 0.5, so 19.2 px on a
    // half-size picture.
    const Rect parent{0, 0, 3840, 2160};
    const image::Image p = image::Image::constantColor({1, 0, 0, 1}).cropped(parent);
    auto run = blurRun(stages::blur(p, layerBlur(model::BlurType::fog, 0.01), parent));
    ASSERT_TRUE(run);
    EXPECT_DOUBLE_EQ(run->scale, 0.5);
    EXPECT_NEAR(run->radius, 19.2, 1e-9);
    // A huge radius on a small output: at most 32 px.
    const Rect small{0, 0, 400, 200};
    run = blurRun(stages::blur(p.cropped(small), layerBlur(model::BlurType::lens, 1e6), small));
    ASSERT_TRUE(run);
    EXPECT_DOUBLE_EQ(run->scale, 32.0 / 200);
    EXPECT_DOUBLE_EQ(run->radius, 32);
}

TEST(BlurStage, LensBlurUsesTheFixedRingAndSoftness) {
    const Rect parent{0, 0, 40, 20};
    const image::Image out =
        stages::blur(quadrants(40, 20), layerBlur(model::BlurType::lens, 0.1), parent);
    const auto bokeh = nodesOf(out, NodeKind::bokehBlur);
    ASSERT_EQ(bokeh.size(), 1u);
    EXPECT_DOUBLE_EQ(bokeh[0]->values[0], 4);
    EXPECT_DOUBLE_EQ(bokeh[0]->values[1], 0);
    EXPECT_DOUBLE_EQ(bokeh[0]->values[2], 0.1);
    EXPECT_DOUBLE_EQ(bokeh[0]->values[3], 1);
    // Blurred in linear light.
    EXPECT_EQ(nodesOf(out, NodeKind::toLinear).size(), 1u);
    EXPECT_EQ(nodesOf(out, NodeKind::fromLinear).size(), 1u);
}

TEST(BlurStage, NeutralOrBadSettingsLeaveThePictureAlone) {
    const Rect parent{0, 0, 40, 20};
    const image::Image p = quadrants(40, 20);
    for (const ProcessingSettings& s :
         {layerBlur(model::BlurType::no, 0.2), layerBlur(model::BlurType::fog, std::nullopt),
          layerBlur(model::BlurType::fog, 0), layerBlur(model::BlurType::fog, -1),
          layerBlur(model::BlurType::lens, NAN), layerBlur(model::BlurType::fog, -INFINITY)}) {
        EXPECT_EQ(stages::blur(p, s, parent).node(), p.node());
    }
    // A box without area has nothing to blur.
    model::LayerState record;
    record.layout = model::LayerLayout::rectBox;
    record.rectBox = model::LayerRect{0, 0, 0, 0};
    record.blurType = model::BlurType::fog;
    record.blurRadius = 0.3;
    EXPECT_EQ(stages::blur(p, layerProcessingSettings(&record, {}), parent).node(), p.node());
}

TEST(BlurStage, StretchBorderKeepsEdgesOpaqueAndTransparentBorderFadesThem) {
    const Rect parent{0, 0, 40, 20};
    const image::Image red = solid(40, 20, {1, 0, 0, 1});
    const image::Image stretched = stages::blur(red, layerBlur(model::BlurType::fog, 0.1), parent);
    EXPECT_EQ(colourAt(stretched, 0, 0), 'R');
    EXPECT_EQ(colourAt(stretched, 39, 19), 'R');
    EXPECT_EQ(stretched.extent(), parent);
    const image::Image faded = stages::blur(
        red, layerBlur(model::BlurType::fog, 0.1, model::BlurBorder::transparent), parent);
    EXPECT_LT(pixelAt(faded, 0, 0).a, 0.5f);
    EXPECT_GT(pixelAt(faded, -2, 10).a, 0.0f);  // light spreads beyond the picture
    EXPECT_GT(pixelAt(faded, 20, 10).a, 0.98f);
}

TEST(BlurStage, BoxesSetTheRadiusBaseAndTheStretchedArea) {
    const Rect parent{0, 0, 40, 20};
    // A layer's rectangle box (10 x 10 at (15, 5)): radius 0.5 is 5 px.
    model::LayerState record;
    record.layout = model::LayerLayout::rectBox;
    record.blurType = model::BlurType::fog;
    record.blurRadius = 0.5;
    const image::Image box = image::Image::constantColor({0, 1, 0, 1}).cropped({15, 5, 10, 10});
    const image::Image out = stages::blur(box, layerProcessingSettings(&record, {}), parent);
    EXPECT_DOUBLE_EQ(blurRun(out)->radius, 5);
    EXPECT_EQ(out.extent(), (Rect{15, 5, 10, 10}));
    // An output's margin box: the output hands the stage its content rectangle, which already
    // lies within the margins (20 x 10 inside a 40 x 20 screen), so the margins are not taken
    // off again: the blur covers that whole rectangle and radius 0.5 is 10 px.
    state::PlayerInfo look;
    look.layout = state::CanvasLayout::marginBox;
    look.margins = {0.25, 0.25, 0.25, 0.25};
    look.blurType = model::BlurType::fog;
    look.blurRadius = 0.5;
    const Rect content{10, 5, 20, 10};
    const image::Image blurred =
        stages::blur(quadrants(40, 20).cropped(content), outputProcessingSettings(look), content);
    EXPECT_DOUBLE_EQ(blurRun(blurred)->radius, 10);
    EXPECT_EQ(blurred.extent(), content);
}
