/*
 * Tests SceneRenderer's redraw bookkeeping through a fake view that counts each setNeedsDisplay
 * and at once pulls imageToDraw. Frames are fed as a picture, an empty frame or nullopt. The tests
 * check the number of requests, whether the view ended cleared, the serial count, and the
 * composited output read back with the CPU reference renderer.
 */
#include "output/render/SceneRenderer.h"

#include <gtest/gtest.h>

#include <optional>

#include "image/cpu/ReferenceRenderer.h"

namespace tolvane::output {
namespace {

// Draws at once when asked, as the scene view does.
class DrawingView final : public SceneRenderView {
  public:
    // Calls back into the renderer during the request, so `renderer` must be set before the first
    // setFrame.
    void setNeedsDisplay() override {
        ++requests;
        drawn = renderer->imageToDraw();
    }
    SceneRenderer* renderer = nullptr;
    int requests = 0;
    std::optional<image::Image> drawn;
};

struct Fixture {
    DrawingView view;
    // The renderer is built with the view's reference, and the view's back pointer is set in the
    // body; `view` is declared first, so it is constructed first.
    SceneRenderer renderer{view};
    Fixture() { view.renderer = &renderer; }
};

playback::Frame picture(image::Rgba colour) {
    playback::Frame frame;
    // A 4 x 4 square at the origin; nothing lies outside it.
    frame.image = image::Image::constantColor(colour).cropped({0, 0, 4, 4});
    return frame;
}

image::Rgba pixel(const image::Image& image, double x, double y) {
    // Renders the 1 x 1 region at (x, y) and returns its only pixel, so (2.5, 2.5) samples the
    // pixel whose lower left is (2,2).
    return image::cpu::renderReference(image, {x, y, 1, 1}).at(0, 0);
}

TEST(SceneRenderer, AsksForARedrawOnlyWhenSomethingVisibleChanged) {
    // These names hide the function `picture`, so the call below qualifies it.
    enum Step { picture, empty, none };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int requests;
        bool cleared;
    };
    // Case 2: the picture and the first empty frame each request, while nullopt and the repeated
    // empty do not, giving 2. Case 4: empty requests, the second empty does not, then the picture
    // and the empty after it do, giving 3.
    const std::vector<Case> cases = {
        {"every picture is drawn", {picture, picture, picture}, 3, false},
        {"the first empty frame after pictures clears, the rest cost nothing",
         {picture, empty, none, empty, none},
         2,
         true},
        {"a fresh view clears itself once", {none, none}, 1, true},
        {"a picture after black is drawn", {empty, empty, picture, empty}, 3, true},
    };
    for (const Case& c : cases) {
        Fixture f;
        for (Step step : c.steps) {
            switch (step) {
                case picture:
                    f.renderer.setFrame(tolvane::output::picture({1, 0, 0, 1}));
                    break;
                case empty:
                    f.renderer.setFrame(playback::Frame::empty());
                    break;
                case none:
                    f.renderer.setFrame(std::nullopt);
                    break;
            }
        }
        EXPECT_EQ(f.view.requests, c.requests) << c.name;
        EXPECT_EQ(f.renderer.cleared(), c.cleared) << c.name;
        // The serial advances on every setFrame, nullopt included, so it equals the step count.
        EXPECT_EQ(f.renderer.frameSerial(), c.steps.size()) << c.name;
    }
}

TEST(SceneRenderer, DrawsTheFrameOverOpaqueBlackWithTheLayoutBoxesOnTop) {
    Fixture f;
    // Neither before any frame nor for an empty one is there an output image, yet a black image is
    // drawn.
    EXPECT_FALSE(f.renderer.outputImage());
    f.renderer.setFrame(playback::Frame::empty());
    EXPECT_FALSE(f.renderer.outputImage());
    ASSERT_TRUE(f.view.drawn);
    EXPECT_EQ(pixel(*f.view.drawn, 10, 10), (image::Rgba{0, 0, 0, 1}));

    // Half-transparent red on a 4 x 4 square; black around and under it.
    f.renderer.setFrame(picture({0.5f, 0, 0, 0.5f}));
    ASSERT_TRUE(f.view.drawn);
    // Premultiplied red (0.5, 0, 0, 0.5) over opaque black gives (0.5, 0, 0, 1); at (6,1), outside
    // the square, only black shows.
    EXPECT_EQ(pixel(*f.view.drawn, 1, 1), (image::Rgba{0.5f, 0, 0, 1}));
    EXPECT_EQ(pixel(*f.view.drawn, 6, 1), (image::Rgba{0, 0, 0, 1}));
    // With the boxes off, the output image shares the frame image's node; the output keeps alpha
    // 0.5, so the black appears only in imageToDraw.
    EXPECT_EQ(f.renderer.outputImage()->node(), f.renderer.frame()->image->node());

    // The boxes are drawn only while switched on.
    const image::Image boxes = image::Image::constantColor({0, 1, 0, 1}).cropped({2, 2, 1, 1});
    // The box is one green pixel at (2,2); switched off, that pixel still shows the frame.
    f.renderer.setEditingInfo({false, boxes});
    EXPECT_EQ(pixel(*f.renderer.outputImage(), 2.5, 2.5), (image::Rgba{0.5f, 0, 0, 0.5f}));
    f.renderer.setEditingInfo({true, boxes});
    EXPECT_EQ(pixel(*f.renderer.outputImage(), 2.5, 2.5), (image::Rgba{0, 1, 0, 1}));
    // The pixel beside the box is untouched.
    EXPECT_EQ(pixel(*f.renderer.outputImage(), 1.5, 1.5), (image::Rgba{0.5f, 0, 0, 0.5f}));
    ASSERT_TRUE(f.renderer.imageToDraw());
    EXPECT_EQ(pixel(*f.renderer.imageToDraw(), 2.5, 2.5), (image::Rgba{0, 1, 0, 1}));
}

TEST(SceneRenderer, ADrawWithoutAPendingRedrawDrawsNothing) {
    Fixture f;
    f.renderer.setFrame(std::nullopt);
    f.renderer.setFrame(std::nullopt);
    // No redraw is pending here, so imageToDraw gives nothing.
    EXPECT_FALSE(f.renderer.needsRedraw());
    EXPECT_FALSE(f.renderer.imageToDraw());
    // Whoever changes the overlays asks for the redraw.
    f.renderer.setNeedsRedraw(true);
    EXPECT_TRUE(f.renderer.imageToDraw());
    // A draw leaves the request standing.
    EXPECT_TRUE(f.renderer.needsRedraw());
}

}  // namespace
}  // namespace tolvane::output
