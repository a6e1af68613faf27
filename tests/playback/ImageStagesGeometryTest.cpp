/*
 * Checks where the geometry stage puts a picture for layers and for outputs. Known quadrant
 * pictures are placed into an off-origin parent rectangle, and the covered area and the colours
 * near its corners are compared with tables of expected results. Layer rows edit a default record,
 * turn it into settings and place an 8 x 4 picture. Output rows turn or skew a composite that
 * exactly covers the parent. Further tests trace an output frame's flags and blending, fill-mode
 * inheritance from the canvas, unbounded pictures in boxes, and a documented box example on a 1000
 * x 1000 parent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "PictureSupport.h"
#include "playback/FrameProcessor.h"
#include "playback/ImageStages.h"

using namespace tolvane;
using namespace tolvane::playback;
using namespace tolvane::playback::testing;
using image::Rect;
using model::LayerPlane;
using model::LayerRect;
using model::LayerState;

namespace {

// Off the origin, wider than tall: a lost origin, a swapped side or a wrong centre shows.
const Rect kParent{10, 20, 40, 20};

// One row of the layer table: a name, an edit applied to a default record, the expected covered
// rectangle, and the colours expected near its corners.
struct PlacementCase {
    std::string name;
    std::function<void(LayerState&)> edit;
    std::optional<Rect> covered;  // none: nothing shown
    std::string cornerColours;    // at the quarters of `covered`
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class LayerPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(LayerPlacement, PlacesTheFixtureExactly) {
    const PlacementCase& c = GetParam();
    LayerState record;
    c.edit(record);
    const ProcessingSettings settings = layerProcessingSettings(&record, state::PlayerInfo{});
    // 8 x 4 pixels: red, green / blue, yellow.
    const image::Image placed = stages::geometry(quadrants(8, 4), settings, kParent);
    const Rect look{0, 0, 80, 80};  // well beyond the parent on every side
    // Both must agree on whether anything shows before the rectangles and corner colours are
    // compared.
    const auto covered = coverage(placed, look);
    ASSERT_EQ(covered.has_value(), c.covered.has_value());
    if (covered) {
        EXPECT_EQ(*covered, *c.covered);
        EXPECT_EQ(corners(placed, *covered), c.cornerColours);
    }
}

// One quarter-turn option reused by several rows.
const model::OrientationOptions kRotateRight = model::OrientationOptions::rotateRight();

// The last argument names each test after its row. Fit with a quarter turn: the turned 4 x 8
// picture, scaled to height 20, is 10 wide and centred at x 30, giving {25, 20, 10, 20}. The
// default box is 10 x 10 at (25, 25) (see the blank-picture test); fitting the picture there gives
// 10 x 5, centred at y 27.5 and rounded down to 27.
INSTANTIATE_TEST_SUITE_P(
    Table, LayerPlacement,
    ::testing::Values(
        // Fill space: the parent is the target.
        PlacementCase{"fitFillsParentOfSameAspect", [](LayerState&) {}, kParent, "RGBY"},
        PlacementCase{"fitQuarterTurnIsCentredPillar",
                      [](LayerState& r) { r.orient = kRotateRight; }, Rect{25, 20, 10, 20}, "GYRB"},
        PlacementCase{"fillQuarterTurnIsCroppedToParent",
                      [](LayerState& r) {
                          // Turned, the picture is 4 x 8; aspect fill scales it to 40 x 80 to
                          // cover the 40 x 20 parent, then cuts it to the parent.
                          r.orient = kRotateRight;
                          r.fillMode =
                              model::Inheritable<model::FillMode>::set(model::FillMode::aspectFill);
                      },
                      kParent, "GYRB"},
        PlacementCase{"stretchQuarterTurnTakesParentSize",
                      [](LayerState& r) {
                          // Stretch ignores the turned aspect and takes the parent's full size.
                          r.orient = kRotateRight;
                          r.fillMode = model::Inheritable<model::FillMode>::set(
                              model::FillMode::stretchFill);
                      },
                      kParent, "GYRB"},
        PlacementCase{
            "horizontalMirror",
            [](LayerState& r) { r.orient = model::OrientationOptions::horizontalMirror(); },
            kParent, "GRYB"},
        PlacementCase{"verticalMirror",
                      [](LayerState& r) { r.orient = model::OrientationOptions::verticalMirror(); },
                      kParent, "BYRG"},
        // Rectangle box: units of half the shorter side (10 px) from the centre (30, 30).
        PlacementCase{"defaultBoxFitsWithOriginRoundedDown",
                      [](LayerState& r) { r.layout = model::LayerLayout::rectBox; },
                      Rect{25, 27, 10, 5}, "RGBY"},
        PlacementCase{"boxCoveringParentWithAspectFill",
                      [](LayerState& r) {
                          // This box covers the parent exactly, so aspect fill of the 2:1 picture
                          // leaves nothing to crop.
                          r.layout = model::LayerLayout::rectBox;
                          r.rectBox = LayerRect{-1, -2, 1, 2};
                          r.fillMode =
                              model::Inheritable<model::FillMode>::set(model::FillMode::aspectFill);
                      },
                      kParent, "RGBY"},
        PlacementCase{"boxBelowRightOfCentreStretched",
                      [](LayerState& r) {
                          // Stretched, the picture takes the box's full 15 x 10 with no centring.
                          r.layout = model::LayerLayout::rectBox;
                          r.rectBox = LayerRect{0, 0, 1, 1.5};
                          r.fillMode = model::Inheritable<model::FillMode>::set(
                              model::FillMode::stretchFill);
                      },
                      Rect{30, 20, 15, 10}, "RGBY"},
        PlacementCase{"crossedBoxTakesAbsoluteSize",
                      [](LayerState& r) {
                          // Reversed bounds still give a box with area, so the picture shows
                          // instead of vanishing.
                          r.layout = model::LayerLayout::rectBox;
                          r.rectBox = LayerRect{0.5, 0.5, -0.5, -0.5};
                      },
                      Rect{35, 37, 10, 5}, "RGBY"},
        PlacementCase{"emptyBoxShowsNothing",
                      [](LayerState& r) {
                          // A box of zero size leaves nothing to show.
                          r.layout = model::LayerLayout::rectBox;
                          r.rectBox = LayerRect{0, 0, 0, 0};
                      },
                      std::nullopt, ""},
        PlacementCase{"notANumberBoxFallsBackToDefault",
                      [](LayerState& r) {
                          // Non-finite bounds fall back to the default box, giving the same 10 x 5
                          // placement as the default row.
                          r.layout = model::LayerLayout::rectBox;
                          r.rectBox = LayerRect{NAN, NAN, NAN, INFINITY};
                      },
                      Rect{25, 27, 10, 5}, "RGBY"},
        PlacementCase{"hugeBoxIsClampedAndShowsTheMiddle",
                      [](LayerState& r) {
                          r.layout = model::LayerLayout::rectBox;
                          r.rectBox = LayerRect{-1e300, -1e300, 1e300, 1e300};
                      },
                      // Clamped to finite size: the centre of an enormous picture, where its
                      // four blocks blend, covers everything in view.
                      Rect{0, 0, 80, 80}, "????"},
        // Skew quad: fractions of the parent, y downward.
        PlacementCase{"unitQuadFillsParent",
                      [](LayerState& r) { r.layout = model::LayerLayout::skewBox; }, kParent,
                      "RGBY"},
        PlacementCase{
            "innerQuad",
            [](LayerState& r) {
                // Points run top left, top right, bottom left, bottom right. Here 0.25 to 0.75 of
                // the 40 x 20 parent at (10, 20) spans x 20 to 40 and y 25 to 35, giving {20, 25,
                // 20, 10}.
                r.layout = model::LayerLayout::skewBox;
                r.skewBox = LayerPlane{{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}};
            },
            Rect{20, 25, 20, 10}, "RGBY"},
        PlacementCase{"mirroredQuad",
                      [](LayerState& r) {
                          // Swapping the left and right points mirrors left to right, giving the
                          // same corners as horizontalMirror.
                          r.layout = model::LayerLayout::skewBox;
                          r.skewBox = LayerPlane{{1, 0}, {0, 0}, {1, 1}, {0, 1}};
                      },
                      kParent, "GRYB"},
        PlacementCase{"quadAfterQuarterTurn",
                      [](LayerState& r) {
                          // With the unit quad, the quarter turn still shows: the parent is
                          // covered and the corners come out turned.
                          r.layout = model::LayerLayout::skewBox;
                          r.orient = kRotateRight;
                      },
                      kParent, "GYRB"},
        PlacementCase{"collapsedQuadShowsNothing",
                      [](LayerState& r) {
                          // All four points on one spot give a quad with no area, so nothing is
                          // placed.
                          r.layout = model::LayerLayout::skewBox;
                          r.skewBox = LayerPlane{{0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}};
                      },
                      std::nullopt, ""},
        PlacementCase{"bowTieQuadShowsNothing",
                      [](LayerState& r) {
                          // Swapping the second and fourth points makes the edges cross, and such
                          // a quad shows nothing.
                          r.layout = model::LayerLayout::skewBox;
                          r.skewBox = LayerPlane{{0, 0}, {1, 1}, {0, 1}, {1, 0}};
                      },
                      std::nullopt, ""},
        PlacementCase{"quadWithNotANumberShowsNothing",
                      [](LayerState& r) {
                          // One NaN coordinate is enough to reject the whole quad.
                          r.layout = model::LayerLayout::skewBox;
                          r.skewBox = LayerPlane{{NAN, 0}, {1, 0}, {0, 1}, {1, 1}};
                      },
                      std::nullopt, ""}),
    [](const auto& info) { return info.param.name; });

// An orientation number, cast to ImageOrientation, and the corner colours expected after the turn.
struct TurnCase {
    int orientation;
    std::string cornerColours;
};

class OutputOrientation : public ::testing::TestWithParam<TurnCase> {};

TEST_P(OutputOrientation, TurnsAboutTheParentCentre) {
    state::PlayerInfo look;
    look.orientation = static_cast<model::ImageOrientation>(GetParam().orientation);
    const ProcessingSettings settings = outputProcessingSettings(look);
    // Translated to (10, 20), the 40 x 20 composite covers the parent exactly.
    const image::Image composite =
        quadrants(40, 20).transformed(image::AffineTransform::translation(10, 20));
    const image::Image turned = stages::geometry(composite, settings, kParent);
    // orientedFrame gives the parent itself for orientations 1 to 4. For 5 to 8 it swaps width and
    // height but keeps the parent's origin: {10, 20, 20, 40}.
    const Rect expected = stages::orientedFrame(GetParam().orientation, kParent);
    const bool quarter = GetParam().orientation >= 5;
    EXPECT_EQ(expected, quarter ? (Rect{10, 20, 20, 40}) : kParent);
    EXPECT_EQ(coverage(turned, {0, 0, 80, 80}), expected);
    EXPECT_EQ(corners(turned, expected), GetParam().cornerColours);
}

INSTANTIATE_TEST_SUITE_P(Table, OutputOrientation,
                         ::testing::Values(TurnCase{1, "RGBY"}, TurnCase{2, "GRYB"},
                                           TurnCase{3, "YBGR"}, TurnCase{4, "BYRG"},
                                           TurnCase{5, "YGBR"}, TurnCase{6, "BRYG"},
                                           TurnCase{7, "RBGY"}, TurnCase{8, "GYRB"}),
                         [](const auto& info) {
                             return "orientation" + std::to_string(info.param.orientation);
                         });

}  // namespace

TEST(OutputGeometry, LargeOutputTurnMatchesTheDocumentedExample) {
    state::PlayerInfo look;
    look.orientation = model::ImageOrientation::right;
    const Rect parent{0, 0, 1920, 1080};
    const image::Image turned =
        stages::geometry(quadrants(1920, 1080), outputProcessingSettings(look), parent);
    // A right turn swaps the 1920 x 1080 frame to 1080 x 1920 at the same origin.
    EXPECT_EQ(turned.extent(), (Rect{0, 0, 1080, 1920}));
    EXPECT_EQ(corners(turned, turned.extent()), "BRYG");
}

TEST(OutputGeometry, SkewQuadMapsTheCompositeIntoTheParent) {
    state::PlayerInfo look;
    look.layout = state::CanvasLayout::skewBox;
    // The left half of the parent at full height, x 10 to 30 by y 20 to 40, squeezes the composite
    // into {10, 20, 20, 20} with its corners in order.
    look.plane = LayerPlane{{0, 0}, {0.5, 0}, {0, 1}, {0.5, 1}};
    const image::Image composite =
        quadrants(40, 20).transformed(image::AffineTransform::translation(10, 20));
    const image::Image skewed =
        stages::geometry(composite, outputProcessingSettings(look), kParent);
    EXPECT_EQ(coverage(skewed, {0, 0, 80, 80}), (Rect{10, 20, 20, 20}));
    EXPECT_EQ(corners(skewed, {10, 20, 20, 20}), "RGBY");
}

TEST(OutputGeometry, OutputFrameIsTurnedLaidOverBlackAndCutToTheTurnedParent) {
    state::PlayerInfo look;
    look.orientation = model::ImageOrientation::right;
    FrameProcessor processor;
    processor.parentRect = kParent;
    processor.measuredRefreshRate = 60;
    // A small 8 x 4 picture at the parent's origin, with both boolean flags set and multiply
    // blending.
    Frame composite{quadrants(8, 4).transformed(image::AffineTransform::translation(10, 20)), true,
                    true, model::LayerBlending::multiply};
    const auto out = processor.processOutputFrame(composite, outputProcessingSettings(look));
    ASSERT_TRUE(out && out->image);
    // The result takes the turned parent's extent: 20 x 40 at (10, 20).
    EXPECT_EQ(out->image->extent(), (Rect{10, 20, 20, 40}));
    EXPECT_TRUE(out->wantsExtendedDynamicRange);
    EXPECT_TRUE(out->dimmed);
    // Both flags survive, but the output's blending is reset to normal.
    EXPECT_EQ(out->blending, model::LayerBlending::normal);
    // The small picture at the parent's lower left, turned clockwise about the parent's centre,
    // lands at the top left of the turned parent; black elsewhere.
    EXPECT_EQ(colourAt(*out->image, 11, 59), 'B');
    EXPECT_EQ(colourAt(*out->image, 15, 59), 'K');
    EXPECT_EQ(colourAt(*out->image, 25, 30), 'K');
}

TEST(LayerGeometry, BlankPictureWithoutBoundsFillsItsTarget) {
    LayerState record;
    record.layout = model::LayerLayout::rectBox;
    const auto settings = layerProcessingSettings(&record, state::PlayerInfo{});
    const image::Image placed =
        stages::geometry(image::Image::constantColor({0, 0, 0, 1}), settings, kParent);
    // An unbounded constant picture in the default box is cut to the box itself, 10 x 10 at (25,
    // 25), instead of being fitted.
    EXPECT_EQ(placed.extent(), (Rect{25, 25, 10, 10}));
    record.layout = model::LayerLayout::skewBox;
    const image::Image skewed = stages::geometry(image::Image::constantColor({0, 0, 0, 1}),
                                                 layerProcessingSettings(&record, {}), kParent);
    // In a skew box the same unbounded picture fills the whole parent.
    EXPECT_EQ(coverage(skewed, {0, 0, 80, 80}), kParent);
}

TEST(LayerGeometry, InheritedFillModeComesFromTheCanvas) {
    LayerState record;
    record.fillMode = model::Inheritable<model::FillMode>::inherited();
    state::PlayerInfo canvas;
    canvas.fillMode = model::FillMode::stretchFill;
    // An inherited fill mode takes the canvas's stretchFill.
    EXPECT_EQ(layerProcessingSettings(&record, canvas).fillMode, model::FillMode::stretchFill);
    record.fillMode = model::Inheritable<model::FillMode>::set(model::FillMode::aspectFill);
    // A mode set on the record wins over the canvas.
    EXPECT_EQ(layerProcessingSettings(&record, canvas).fillMode, model::FillMode::aspectFill);
    // With no record at all, the canvas mode is used as well.
    EXPECT_EQ(layerProcessingSettings(nullptr, canvas).fillMode, model::FillMode::stretchFill);
    // A record that does not name a fill mode inherits it too.
    record.fillMode.reset();
    EXPECT_EQ(layerProcessingSettings(&record, canvas).fillMode, model::FillMode::stretchFill);
}

TEST(LayerGeometry, DocumentedBoxExampleScalesAndCentres) {
    // A 1000 x 500 box on a 1000 x 1000 parent: half the shorter side is 500.
    const Rect parent{0, 0, 1000, 1000};
    LayerState record;
    record.layout = model::LayerLayout::rectBox;
    // Half the shorter side is 500 px; the extents checked below make this a box 1000 wide and 500
    // tall at (0, 250).
    record.rectBox = LayerRect{-0.5, -1, 0.5, 1};
    // A 2000 x 2000 square, so fit, fill and stretch each give a different result in a 2:1 box.
    const image::Image big = quadrants(2000, 2000);
    auto placedWith = [&](model::FillMode mode) {
        // Each call overwrites the record's fill mode and rebuilds the settings from it.
        record.fillMode = model::Inheritable<model::FillMode>::set(mode);
        return stages::geometry(big, layerProcessingSettings(&record, {}), parent);
    };
    // Fit: 500 x 500, centred in the box at (250, 250).
    const image::Image fit = placedWith(model::FillMode::aspectFit);
    // The square fits as 500 x 500 from (250, 250); the probes sit 1 to 2 px inside its corners.
    EXPECT_EQ(colourAt(fit, 251, 251), 'B');
    EXPECT_EQ(colourAt(fit, 748, 748), 'G');
    EXPECT_EQ(colourAt(fit, 748, 251), 'Y');
    // x 248 and x 752 lie just outside the fitted square, where nothing shows.
    EXPECT_EQ(colourAt(fit, 248, 500), '.');
    EXPECT_EQ(colourAt(fit, 752, 500), '.');
    // Fill: 1000 x 1000 cut to the box.
    const image::Image fill = placedWith(model::FillMode::aspectFill);
    // Filled, the square becomes 1000 x 1000 centred on the box and is then cut to the box's
    // extent.
    EXPECT_EQ(fill.extent(), (Rect{0, 250, 1000, 500}));
    EXPECT_EQ(colourAt(fill, 1, 251), 'B');
    // Stretch: the box itself.
    const image::Image stretch = placedWith(model::FillMode::stretchFill);
    // Stretched, the picture is squeezed to the box, which is also its extent.
    EXPECT_EQ(stretch.extent(), (Rect{0, 250, 1000, 500}));
    EXPECT_EQ(colourAt(stretch, 1, 748), 'R');
}
