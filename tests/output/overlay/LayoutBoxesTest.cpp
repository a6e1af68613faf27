/*
 * Renders layoutBoxesImage with the CPU reference renderer and checks single pixels, with rows
 * counted from the bottom. Placed answers the four LayoutEditing questions with fixed values. A
 * layer in box mode gets an outline, yellow when generic and orange when not, and a layer in fill
 * mode gets none. An object that is not a layer also gets half-transparent guide lines along its
 * edges, running across the whole raster. At scale 1 the outline is one pixel inside the frame; at
 * scale 2 it is two pixels straddling the edge.
 */
#include <gtest/gtest.h>

#include "OverlayTestSupport.h"
#include "output/overlay/LayoutBoxes.h"

namespace tolvane::output {
namespace {

struct Placed : playback::LayoutEditing {
    Placed(bool layer, playback::LayoutEditingMode mode, bool generic, image::Rect frame)
        : layer_(layer), mode_(mode), generic_(generic), frame_(frame) {}
    bool isLayer() const override { return layer_; }
    playback::LayoutEditingMode layoutEditingMode() const override { return mode_; }
    bool isGeneric() const override { return generic_; }
    image::Rect editingFrame() const override { return frame_; }

    bool layer_;
    playback::LayoutEditingMode mode_;
    bool generic_;
    image::Rect frame_;
};

constexpr image::Rgba kClear{0, 0, 0, 0};
constexpr image::Rgba kYellow{1, 1, 0, 1};
constexpr image::Rgba kOrange{1, 0.7f, 0.1f, 1};

// Compares each channel to within 1e-4 and reports the coordinate on failure.
void expectPixel(const image::FloatRaster& raster, int x, int y, image::Rgba want) {
    const image::Rgba got = raster.at(x, y);
    EXPECT_NEAR(got.r, want.r, 1e-4) << x << "," << y;
    EXPECT_NEAR(got.g, want.g, 1e-4) << x << "," << y;
    EXPECT_NEAR(got.b, want.b, 1e-4) << x << "," << y;
    EXPECT_NEAR(got.a, want.a, 1e-4) << x << "," << y;
}

// Switch on, the given objects as layers, and the last member left at its default.
LayoutBoxes boxesOf(std::initializer_list<std::shared_ptr<const playback::LayoutEditing>> list) {
    return {true, LayoutEditingObjects(list), {}};
}

// The frame {10, 10, 20, 10} spans columns 10 to 29 and rows 10 to 19. The outline lies on those
// outermost pixels, so columns 9 and 11 stay clear.
TEST(LayoutBoxesImage, AtScaleOneTheOutlineCoversTheOutermostPixelsInside) {
    using Mode = playback::LayoutEditingMode;
    const LayoutBoxes boxes = boxesOf({
        std::make_shared<Placed>(true, Mode::box, true, image::Rect{10, 10, 20, 10}),
        std::make_shared<Placed>(true, Mode::fill, true, image::Rect{0, 0, 40, 30}),
        std::make_shared<Placed>(true, Mode::box, false, image::Rect{33, 2, 4, 4}),
    });
    const image::FloatRaster r = testing::rendered(layoutBoxesImage(boxes, 1), 40, 30);
    expectPixel(r, 10, 12, kYellow);  // left column
    expectPixel(r, 29, 12, kYellow);  // right column
    expectPixel(r, 15, 10, kYellow);  // bottom row
    expectPixel(r, 15, 19, kYellow);  // top row
    expectPixel(r, 9, 12, kClear);
    expectPixel(r, 11, 12, kClear);
    expectPixel(r, 15, 20, kClear);
    expectPixel(r, 0, 0, kClear);  // the layer that fills its space has no box
    // The non-generic 4×4 box at x 33 is orange on its edge and clear just inside it.
    expectPixel(r, 33, 3, kOrange);
    expectPixel(r, 34, 3, kClear);

    // With the switch off the image is empty, even though layers are held.
    EXPECT_TRUE(layoutBoxesImage(LayoutBoxes{false, boxes.layers, {}}, 1).isEmpty());
}

TEST(LayoutBoxesImage, AtScaleTwoTheOutlineIsCentredOnTheEdges) {
    const LayoutBoxes boxes = boxesOf({std::make_shared<Placed>(
        true, playback::LayoutEditingMode::box, true, image::Rect{10, 10, 20, 10})});
    const image::FloatRaster r = testing::rendered(layoutBoxesImage(boxes, 2), 40, 30);
    // The two-pixel line covers column 9, outside the edge at x 10, and column 10, inside it.
    expectPixel(r, 9, 12, kYellow);
    expectPixel(r, 10, 12, kYellow);
    expectPixel(r, 8, 12, kClear);
    expectPixel(r, 11, 12, kClear);
}

TEST(LayoutBoxesImage, TheCanvasGetsHalfTransparentGuideLinesThroughItsEdges) {
    const LayoutBoxes boxes = boxesOf({std::make_shared<Placed>(
        false, playback::LayoutEditingMode::box, true, image::Rect{5, 5, 30, 20})});
    const image::FloatRaster r = testing::rendered(layoutBoxesImage(boxes, 1), 40, 30);
    // Yellow at half alpha, with its colour channels scaled by that alpha.
    const image::Rgba guide{0.5f, 0.5f, 0, 0.5f};
    expectPixel(r, 5, 10, kYellow);  // the outline itself
    // The box {5, 5, 30, 20} has its edges at row 5, row 24 and column 34. Each guide runs past
    // the box to the raster's border.
    expectPixel(r, 2, 5, guide);     // the bottom edge's line, left of the box
    expectPixel(r, 38, 24, guide);   // the top edge's line, right of the box
    expectPixel(r, 34, 28, guide);   // the right edge's line, above the box
    expectPixel(r, 2, 2, kClear);
    expectPixel(r, 20, 15, kClear);
}

}  // namespace
}  // namespace tolvane::output
