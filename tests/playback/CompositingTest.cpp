/*
 * Checks how a player built by the ShowTest fixture stacks a picture slide and its overlays: which
 * compositing entries are blended again after a change, that every blend mode gives its kernel's
 * colours, when canvas changes throw the stack away, and that dropping an overlay keeps the other
 * overlays' players. The tests drive it through refresh, which gives a frame only when something
 * changed.
 */
#include <gtest/gtest.h>

#include "ShowSupport.h"
#include "image/cpu/ReferenceRenderer.h"

using namespace tolvane;
using namespace tolvane::playback;
using namespace tolvane::playback::testing;

namespace {


// Overlays A (top) and B over a picture slide, each a picture of its own.
class Compositing : public ShowTest {
  protected:
    void SetUp() override {
        addPicture("base.png", 80, 40);
        addPicture("a.png", 80, 40);
        addPicture("b.png", 80, 40);
    }
    model::LayerState overlayOf(const std::string& media, model::LayerBlending blend) {
        model::LayerState s = pictureLayer(media);
        s.blend = blend;
        s.visibleOn = std::map<std::string, bool>{{"s1", true}};
        return s;
    }
    // The image node's address identifies a stack entry: the same address after a refresh means
    // that entry was kept rather than blended again; an absent frame or image gives null.
    const void* nodeOf(const std::optional<Frame>& entry) {
        return entry && entry->image ? entry->image->node().get() : nullptr;
    }
};

TEST_F(Compositing, OnlyTheChangedLayerAndThoseAboveItAreBlendedAgain) {
    makeShow(showRecord({{"s1", {{"p", pictureLayer("base.png")}}}},
                        {{"A", overlayOf("a.png", model::LayerBlending::normal)},
                         {"B", overlayOf("b.png", model::LayerBlending::normal)}}));
    auto p = player(kScreen);
    ASSERT_EQ(p->overlays().size(), 2u);
    std::optional<Frame> out;
    // Refreshes that give nothing are skipped, keeping the last frame that came.
    for (int i = 0; i < 5; ++i) {
        if (auto f = refresh(*p)) {
            out = f;
        }
    }
    ASSERT_TRUE(out && out->image);
    EXPECT_EQ(colourAt(*out->image, 5, 35), 'R');
    // Nothing new: nothing blended, no frame.
    EXPECT_FALSE(refresh(*p));
    // Three entries, the slide at 0, then B, then A at 2: a change to A below alters only the last
    // entry, and a change to B alters entry 1 and up.
    ASSERT_EQ(p->compositingStack().size(), 3u);
    std::vector<const void*> before;
    for (const auto& entry : p->compositingStack()) {
        before.push_back(nodeOf(entry));
    }

    // A new frame of the top overlay rebuilds its own entry only.
    model::LayerState change;
    change.brightness = 0.1;
    // readState applies a partial record to overlay A with only brightness set, enough to give it
    // a new frame.
    composition->overlayLayers().find("A")->second->readState(change);
    ASSERT_TRUE(refresh(*p));
    std::vector<const void*> after;
    for (const auto& entry : p->compositingStack()) {
        after.push_back(nodeOf(entry));
    }
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_NE(after[2], before[2]);

    // One of the lower overlay rebuilds it and the one above, never the base.
    composition->overlayLayers().find("B")->second->readState(change);
    ASSERT_TRUE(refresh(*p));
    EXPECT_EQ(nodeOf(p->compositingStack()[0]), before[0]);
    EXPECT_NE(nodeOf(p->compositingStack()[1]), before[1]);
}

TEST_F(Compositing, EveryBlendModeBlendsTheOverlayOverWhatLiesBelow) {
    // Overlay and slide show the same fixture: each mode still gives its own colours.
    // -1: a layer whose record sets no blend mode, which blends normally.
    const image::Image below = quadrants(80, 40);
    // raw runs from -1 to kBlendModeCount - 1; at -1 the blend field is reset, so the record names
    // no mode and the normal kernel gives the expected colours.
    for (int raw = -1; raw < image::kBlendModeCount; ++raw) {
        const auto mode =
            raw < 0 ? model::LayerBlending::normal : static_cast<model::LayerBlending>(raw);
        SCOPED_TRACE(raw);
        model::LayerState overlay = overlayOf("a.png", mode);
        if (raw < 0) {
            overlay.blend.reset();
        }
        makeShow(showRecord({{"s1", {{"p", pictureLayer("base.png")}}}}, {{"A", overlay}}));
        auto p = player(kScreen);
        std::optional<Frame> out;
        for (int i = 0; i < 4; ++i) {
            if (auto f = refresh(*p)) {
                out = f;
            }
        }
        ASSERT_TRUE(out && out->image);
        // The expected picture blends the fixture over itself with the mode's kernel and puts the
        // result over black; two points in different quadrants are compared within 0.02 per
        // channel.
        const image::Image expected =
            below.blended(blendKernel(mode), below.compositedOver(*Frame::black().image))
                .compositedOver(*Frame::black().image);
        for (const auto& [x, y] : {std::pair{10, 10}, std::pair{70, 30}}) {
            const image::Rgba got = pixelAt(*out->image, x, y);
            const image::Rgba want = pixelAt(expected, x, y);
            EXPECT_NEAR(got.r, want.r, 0.02);
            EXPECT_NEAR(got.g, want.g, 0.02);
            EXPECT_NEAR(got.b, want.b, 0.02);
        }
    }
}

TEST_F(Compositing, CanvasChangesReLayOutOnlyWhenAComparedFieldDiffers) {
    makeShow(showRecord({{"s1", {{"p", pictureLayer("base.png")}}}},
                        {{"A", overlayOf("a.png", model::LayerBlending::normal)}}));
    auto p = player(kScreen);
    for (int i = 0; i < 4; ++i) {
        refresh(*p);
    }
    ASSERT_FALSE(p->compositingStack().empty());
    // Setting canvas info equal to the current one keeps the stack; a differing refresh rate
    // empties it and is passed on to the base and the overlay.
    p->setCanvasInfo(p->canvasInfo());
    EXPECT_FALSE(p->compositingStack().empty());
    CanvasInfo faster = p->canvasInfo();
    faster.measuredRefreshRate = 120;
    p->setCanvasInfo(faster);
    EXPECT_TRUE(p->compositingStack().empty());
    EXPECT_EQ(p->overlays().front()->canvasInfo().measuredRefreshRate, 120);
    EXPECT_EQ(p->base()->canvasInfo().measuredRefreshRate, 120);

    // Volume is passed down to the base and the overlays alike.
    p->setVolume(0.25f);
    EXPECT_EQ(p->base()->volume(), 0.25f);
    EXPECT_EQ(p->overlays().front()->volume(), 0.25f);
}

TEST_F(Compositing, OverlayListChangesKeepTheSourcesOfRemainingLayersAndSilenceRemovedOnes) {
    auto record = showRecord({{"s1", {{"p", pictureLayer("base.png")}}}},
                             {{"A", overlayOf("a.png", model::LayerBlending::normal)},
                              {"B", overlayOf("b.png", model::LayerBlending::normal)}});
    makeShow(record);
    auto p = player(kScreen);
    const auto a = p->overlays()[0];
    const auto b = p->overlays()[1];
    model::CompositionState change;
    // Dropping B from the overlay set keeps A's player object itself, while B's player, still
    // reachable through b, is set to volume 0 and rate 0.
    change.overlays = base::OrderedSet<std::string>{"A"};
    composition->readState(change);
    ASSERT_EQ(p->overlays().size(), 1u);
    EXPECT_EQ(p->overlays()[0], a);
    EXPECT_EQ(b->volume(), 0.0f);
    EXPECT_EQ(b->rate(), 0.0f);
    EXPECT_EQ(a->volume(), 1.0f);
}

}  // namespace
