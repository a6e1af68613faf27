#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ShowSupport.h"
#include "image/cpu/ReferenceRenderer.h"
#include "image/gl/GlRenderer.h"
#include "image/gl/HeadlessGlContext.h"
#include "image/gl/LookedStills.h"
#include "playback/KeptImages.h"

using namespace tolvane;
using namespace tolvane::playback;
using namespace tolvane::playback::testing;

namespace {


struct Gl {
    std::unique_ptr<image::gl::HeadlessGlContext> context;
    std::unique_ptr<image::gl::GlRenderer> renderer;
    std::string error;
    static Gl& shared() {
        static Gl g = [] {
            Gl made;
            made.context = image::gl::HeadlessGlContext::create(made.error);
            if (made.context) {
                made.renderer = std::make_unique<image::gl::GlRenderer>();
            }
            return made;
        }();
        return g;
    }
};

float largestDifference(const image::FloatRaster& a, const image::FloatRaster& b) {
    float d = a.rgba.size() == b.rgba.size() ? 0.0f : 1e9f;
    for (std::size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i) {
        d = std::max(d, std::fabs(a.rgba[i] - b.rgba[i]));
    }
    return d;
}

// A processed still slide under overlays, each frame drawn by the GL renderer as an output
// draws it, counting what the renderer drew anew.
class KeptLayers : public ShowTest {
  protected:
    void SetUp() override {
        Gl& gl = Gl::shared();
        ASSERT_TRUE(gl.renderer) << "no headless GL context: " << gl.error;
        ASSERT_TRUE(gl.context->makeCurrent());
        renderer = gl.renderer.get();
        addPicture("base.png", 80, 40);
        addPicture("a.png", 80, 40);
    }
    static model::LayerState graded(const std::string& media, double brightness) {
        model::LayerState s = pictureLayer(media);
        s.brightness = brightness;
        s.vibrance = 0.3;
        return s;
    }
    static model::LayerState boxed(double left) {
        model::LayerState s = pictureLayer("a.png");
        s.visibleOn = std::map<std::string, bool>{{"s1", true}};
        s.layout = model::LayerLayout::rectBox;
        s.rectBox = model::LayerRect{-0.25, left, 0.25, left + 0.3};
        return s;
    }
    std::shared_ptr<model::Layer> overlay(const std::string& id) {
        return composition->overlayLayers().find(id)->second;
    }
    std::shared_ptr<model::Layer> slideBase() {
        return slideNamed("s1")->baseLayers().find("p")->second;
    }
    // Refreshes until the show has settled.
    void settle(FrameSourcePlayer& p) {
        for (int i = 0; i < 5; ++i) {
            if (auto f = refresh(p)) {
                draw(*f);
            }
        }
    }
    // Draws the frame; true when it looks as the reference renderer draws the same recipe.
    bool draw(const Frame& f) {
        if (!f.image) {
            return false;
        }
        const image::FloatRaster got = renderer->renderToRaster(*f.image, kScreen);
        return largestDifference(got, image::cpu::renderReference(*f.image, kScreen)) < 4e-3f;
    }
    // Applies `change` to `layer`, refreshes and draws the new frame.
    bool changeAndDraw(FrameSourcePlayer& p, const std::shared_ptr<model::Layer>& layer,
                       const model::LayerState& change) {
        layer->readState(change);
        auto f = refresh(p);
        return f && draw(*f);
    }
    const image::gl::RenderStats& stats() const { return renderer->lastStats(); }

    image::gl::GlRenderer* renderer = nullptr;
};

TEST_F(KeptLayers, AMovingTopLayerIsDrawnOverTheKeptProcessedSlide) {
    makeShow(showRecord({{"s1", {{"p", graded("base.png", 0.1)}}}}, {{"A", boxed(-0.5)}}));
    auto p = player(kScreen);
    settle(*p);

    // The first move keeps the graded slide, drawing it once; then only the top is drawn.
    ASSERT_TRUE(changeAndDraw(*p, overlay("A"), boxed(-0.45)));
    EXPECT_EQ(stats().passes, 2);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(changeAndDraw(*p, overlay("A"), boxed(-0.4 + 0.1 * i)));
        EXPECT_EQ(stats().keptReused, 1);
        EXPECT_EQ(stats().passes, 1);
    }
    EXPECT_EQ(p->keptImages().count(), 1u);

    // A new look of the slide draws it anew, and once it stays, it is kept again: every
    // picture shows the slide as it is now.
    ASSERT_TRUE(changeAndDraw(*p, slideBase(), graded("base.png", -0.2)));
    EXPECT_EQ(stats().keptReused, 0);
    std::vector<int> reused;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(changeAndDraw(*p, overlay("A"), boxed(-0.5 + 0.1 * i)));
        reused.push_back(stats().keptReused);
    }
    EXPECT_EQ(reused, (std::vector<int>{0, 0, 1, 1}));
}

TEST_F(KeptLayers, AStillWhosePixelsTakeItsLookIsDrawnFromThemInsteadOfAKeptCopy) {
    // A picture without alpha filling the screen, under a contrast that acts on each channel
    // alone and keeps every level within 0...1.
    addPicture("opaque.png", 80, 40, true);
    model::LayerState lowered = pictureLayer("opaque.png");
    lowered.contrast = 0.8;
    makeShow(showRecord({{"s1", {{"p", lowered}}}}, {{"A", boxed(-0.5)}}));
    auto p = player(kScreen);
    settle(*p);
    // Under a layer that moves the slide is drawn at every refresh, and soon its picture is
    // sent with the look applied.
    int moves = 0;
    const auto move = [&] {
        ++moves;
        return changeAndDraw(*p, overlay("A"), boxed(-0.5 + 0.01 * (moves % 50)));
    };
    while (stats().stillLooks == 0 && moves <= image::gl::LookedStills::kRendersUntilApplied) {
        ASSERT_TRUE(move());
    }
    EXPECT_EQ(stats().stillLooks, 1);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(move());
        EXPECT_EQ(stats().stillLooks, 1);
        EXPECT_EQ(stats().keptReused, 0);
        // Both pictures are held: nothing is sent.
        EXPECT_EQ(stats().uploads, 0);
    }
    EXPECT_EQ(renderer->keptTextures(), 0u);
}

TEST_F(KeptLayers, AnUnchangedProcessedLayerOverAChangingOneIsDrawnFromItsKeptPicture) {
    model::LayerState top = graded("a.png", 0.2);
    top.visibleOn = std::map<std::string, bool>{{"s1", true}};
    top.blend = model::LayerBlending::multiply;
    makeShow(showRecord({{"s1", {{"p", graded("base.png", 0.1)}}}}, {{"A", top}}));
    auto p = player(kScreen);
    settle(*p);
    const std::size_t before = renderer->keptTextures();

    std::vector<int> reused;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(changeAndDraw(*p, slideBase(), graded("base.png", 0.01 * i)));
        reused.push_back(stats().keptReused);
    }
    EXPECT_EQ(reused, (std::vector<int>{0, 1, 1, 1, 1}));
    EXPECT_EQ(renderer->keptTextures(), before + 1);

    // A new look of the layer itself is drawn anew.
    ASSERT_TRUE(changeAndDraw(*p, overlay("A"), graded("a.png", 0.3)));
    EXPECT_EQ(stats().keptReused, 0);

    // Once the layer goes, so does its kept picture.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(changeAndDraw(*p, slideBase(), graded("base.png", 0.02 * i)));
    }
    EXPECT_EQ(p->keptImages().count(), 1u);
    model::CompositionState change;
    change.overlays = base::OrderedSet<std::string>{};
    composition->readState(change);
    auto f = refresh(*p);
    ASSERT_TRUE(f);
    EXPECT_EQ(p->keptImages().count(), 0u);
    EXPECT_TRUE(draw(*f));
    EXPECT_EQ(renderer->keptTextures(), before);
}

TEST_F(KeptLayers, WithoutBudgetNothingIsKept) {
    makeShow(showRecord({{"s1", {{"p", graded("base.png", 0.1)}}}}, {{"A", boxed(-0.5)}}));
    auto p = player(kScreen);
    p->setKeptImagesBudget(0);
    settle(*p);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(changeAndDraw(*p, overlay("A"), boxed(-0.4 + 0.1 * i)));
        EXPECT_EQ(stats().keptReused, 0);
        EXPECT_EQ(stats().passes, 1);
    }
    EXPECT_EQ(p->keptImages().count(), 0u);
}

// A graded 10 x 10 picture: 800 bytes kept.
image::Image gradedPicture(double amount) {
    return image::Image::fromPixels(quadrantPixels(10, 10)).vibrance(amount);
}

TEST(KeptImages, KeepsWhatIsWorthItWithinTheBudgetTheOldestGoingFirst) {
    const image::Rect visible{0, 0, 100, 100};
    const image::Image a = gradedPicture(0.1), b = gradedPicture(0.2), c = gradedPicture(0.3);
    const image::Image plain = image::Image::fromPixels(quadrantPixels(10, 10));
    KeptImages kept(1600);
    auto rebuild = [&](const std::vector<image::Image>& asked) {
        kept.begin();
        std::vector<std::size_t> ids;
        for (const auto& i : asked) {
            ids.push_back(kept.ask(i, visible));
        }
        kept.resolve();
        std::string shown;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const image::Image drawn = kept.picture(ids[i]);
            shown += drawn.node() == asked[i].node()               ? '-'
                     : drawn.node()->kind == image::NodeKind::keep ? 'k'
                                                                   : '?';
        }
        return shown;
    };
    struct Step {
        std::vector<image::Image> asked;
        std::string shown;
        std::size_t bytes;
    };
    const std::vector<Step> steps{
        {{a, b, plain}, "kk-", 1600},  // a picture only moved is not worth a texture
        {{a, b, c}, "-kk", 1600},      // no room for three: the oldest goes
        {{a, b, c}, "-kk", 1600},      // and stays out while the others stay
        {{b}, "k", 800},               // what is not asked for again goes
        {{c}, "k", 800},               // and comes back as new
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rebuild(steps[i].asked), steps[i].shown);
        EXPECT_EQ(kept.bytes(), steps[i].bytes);
    }
    // The same input keeps the same kept picture for as long as it is asked for.
    kept.begin();
    const auto once = kept.ask(c, visible);
    kept.resolve();
    const auto first = kept.picture(once).node();
    kept.begin();
    const auto again = kept.ask(c, visible);
    kept.resolve();
    EXPECT_EQ(kept.picture(again).node(), first);
    // Only what is visible counts.
    kept.begin();
    kept.ask(a, {5, 5, 100, 100});
    kept.resolve();
    EXPECT_EQ(kept.bytes(), 200u);
}

}  // namespace
