/*
 * Checks contentRect's geometry for margins, quarter turns and grid slicing, including degenerate
 * grids. It then drives player frame sources, built by the ShowTest fixture, over a 160 x 80
 * grid.png picture that the expected letters read as red, green, blue and yellow quarters. Frames
 * come from repeated refresh calls and are read back by colour letter, pixel value or extent. The
 * cases cover grid cells, the output look and delay, blur inside a margin box, broken shows and a
 * ten-thousand-slide show.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ShowSupport.h"
#include "playback/ContentCanvas.h"

using namespace tolvane;
using namespace tolvane::playback;
using namespace tolvane::playback::testing;

namespace {

// Positions count row by row from the top left: in a 2 x 2 grid, 0 is top left and 3 is bottom
// right. The gaps are fractions of a cell.
state::PlayerInfo gridLook(double rows, double cols, std::optional<std::int64_t> pos,
                           double hGap = 0, double vGap = 0) {
    state::PlayerInfo look = state::PlayerInfo::defaultValue();
    look.slice = state::ScreenSlicing::grid;
    look.sliceGrid = {rows, cols, hGap, vGap};
    look.sliceGridPos = pos;
    return look;
}

// In a grid, the content is the whole grid and is shifted so that the chosen cell lands on the
// screen. A top-row cell gets a negative y, so y grows upward. A NaN or enormous row count, or a
// missing position, falls back to the screen, and zero cells give an empty rectangle.
TEST(ContentRect, MarginsQuarterTurnsAndGridCells) {
    const image::Rect hd{0, 0, 1920, 1080};
    state::PlayerInfo margins = state::PlayerInfo::defaultValue();
    // The margins are fractions of the screen: 0.1 of 1920 is 192, leaving 1536 wide, as the
    // margin box case expects.
    margins.margins = {0.1, 0.1, 0.1, 0.1};
    state::PlayerInfo marginBox = margins;
    marginBox.layout = state::CanvasLayout::marginBox;
    state::PlayerInfo turned = state::PlayerInfo::defaultValue();
    // A quarter turn swaps width and height, to 1080 x 1920.
    turned.orientation = model::ImageOrientation::right;  // 6
    struct Case {
        const char* name;
        state::PlayerInfo look;
        image::Rect want;
    } cases[] = {
        {"margins ignored outside a margin box", margins, hd},
        {"margin box", marginBox, {192, 108, 1536, 864}},
        {"quarter turn", turned, {0, 0, 1080, 1920}},
        {"grid top left", gridLook(2, 2, 0), {0, -1080, 3840, 2160}},
        {"grid bottom right", gridLook(2, 2, 3), {-1920, 0, 3840, 2160}},
        {"grid without a position", gridLook(2, 2, std::nullopt), hd},
        {"fractional rows", gridLook(1.5, 1, 0, 0, 0.1), {0, -1188, 1920, 0.5 * 108 + 1.5 * 1080}},
        {"a million cells", gridLook(1000, 1000, 999999), {-1920 * 999, 0, 1920000, 1080000}},
        {"no cells", gridLook(0, 0, 0), {0, 0, 0, 0}},
        {"rows not a number", gridLook(NAN, 2, 1), hd},
        {"rows beyond any count", gridLook(1e300, 2, 1), hd},
    };
    // Position 999999 of the million-cell grid is row 999, column 999: x is -1920 * 999 and y is
    // 0, the bottom row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const image::Rect got = contentRect(hd, c.look);
        EXPECT_DOUBLE_EQ(got.x, c.want.x);
        EXPECT_DOUBLE_EQ(got.y, c.want.y);
        EXPECT_DOUBLE_EQ(got.width, c.want.width);
        EXPECT_DOUBLE_EQ(got.height, c.want.height);
    }
}


class PlayerSource : public ShowTest {
  protected:
    // Every test's show can then name grid.png.
    void SetUp() override { addPicture("grid.png", 160, 80); }

    // The last new frame of four refreshes; none when nothing new came.
    std::optional<Frame> lastFrame(FrameSource& source) {
        std::optional<Frame> last;
        // Four refreshes leave room for frames that arrive late.
        for (int i = 0; i < 4; ++i) {
            if (auto f = refresh(source)) {
                last = std::move(f);
            }
        }
        return last;
    }
};

// The checked points cover the four corner pixels and the centre of the 80 x 40 screen, so a
// neighbouring quarter bleeding in at any edge fails the check.
TEST_F(PlayerSource, EachCellOfATwoByTwoGridShowsExactlyItsQuarter) {
    makeShow(showRecord({{"s1", {{"p", pictureLayer("grid.png")}}}}));
    const char want[] = {'R', 'G', 'B', 'Y'};
    for (std::int64_t pos = 0; pos < 4; ++pos) {
        SCOPED_TRACE(pos);
        CanvasInfo canvas;
        canvas.rect = kScreen;
        canvas.playerInfo = gridLook(2, 2, pos);
        auto p = player(canvas);
        const std::optional<Frame> out = lastFrame(*p);
        ASSERT_TRUE(out && out->image);
        for (const auto& [x, y] : {std::pair{0.5, 0.5}, std::pair{79.5, 0.5}, std::pair{0.5, 39.5},
                                   std::pair{79.5, 39.5}, std::pair{40.0, 20.0}}) {
            EXPECT_EQ(colourAt(*out->image, x, y), want[pos]) << x << "," << y;
        }
    }
}

// A 50 ms delay at 60 Hz is three refreshes of about 16.7 ms each, so the first frame arrives at
// refresh 3 and three frames wait in the queue.
TEST_F(PlayerSource, TheOutputLookIsAppliedToTheCompositeAndItsDelayHoldsFramesBack) {
    makeShow(showRecord({{"s1", {{"p", pictureLayer("grid.png")}}}}));
    CanvasInfo canvas;
    canvas.rect = kScreen;
    canvas.playerInfo.orientation = model::ImageOrientation::right;
    canvas.playerInfo.brightness = 1;   // everything white
    canvas.playerInfo.videoDelay = 50;  // three refreshes at 60 Hz
    auto p = player(canvas);
    std::vector<int> arrivals;
    std::optional<Frame> out;
    for (int i = 0; i < 8; ++i) {
        if (auto f = refresh(*p)) {
            arrivals.push_back(i);
            out = f;
        }
    }
    ASSERT_TRUE(out && out->image);
    EXPECT_EQ(arrivals.front(), 3);
    EXPECT_EQ(p->processor().delayedOutputFrames().size(), 3u);
    // Laid out upright in 40 x 80 and turned onto the 80 x 40 screen.
    EXPECT_DOUBLE_EQ(p->contentCanvasInfo().rect.width, 40);
    EXPECT_DOUBLE_EQ(p->contentCanvasInfo().rect.height, 80);
    EXPECT_DOUBLE_EQ(out->image->extent().width, 80);
    EXPECT_DOUBLE_EQ(out->image->extent().height, 40);
    const image::Rgba c = pixelAt(*out->image, 40, 20);
    // White also needs green and blue near 1, which no quarter colour has on its own.
    EXPECT_GE(c.g, 0.99f);
    EXPECT_GE(c.b, 0.99f);
}

// The margin box on a 400 x 200 canvas leaves a content rectangle of 320 x 160 at (40, 20).
TEST_F(PlayerSource, AnOutputBlurInAMarginBoxCoversTheWholeContentRectangle) {
    makeShow(showRecord({{"s1", {{"p", pictureLayer("grid.png")}}}}));
    for (const auto type : {model::BlurType::fog, model::BlurType::lens}) {
        SCOPED_TRACE(static_cast<int>(type));
        CanvasInfo canvas;
        canvas.rect = {0, 0, 400, 200};
        canvas.playerInfo.layout = state::CanvasLayout::marginBox;
        canvas.playerInfo.margins = {0.1, 0.1, 0.1, 0.1};
        canvas.playerInfo.blurType = type;
        canvas.playerInfo.blurRadius = 0.05;  // 16 px of the 320 px wide content
        auto p = player(canvas);
        const std::optional<Frame> out = lastFrame(*p);
        ASSERT_TRUE(out && out->image);
        ASSERT_EQ(p->contentCanvasInfo().rect, (image::Rect{40, 20, 320, 160}));
        // Where the upper and lower halves of the picture meet, the content shows them blurred
        // into each other right up to its edges; the margins are left to the screen.
        for (const double x : {45.0, 60.0, 70.0, 200.5, 340.0, 355.0}) {
            SCOPED_TRACE(x);
            const image::Rgba c = pixelAt(*out->image, x, 100);
            EXPECT_EQ(colourAt(*out->image, x, 100), '?');
            EXPECT_GT(c.r + c.g + c.b, 0.3f);
            EXPECT_NEAR(c.a, 1.0f, 0.01f);
        }
        // The output is cut to the content rectangle.
        EXPECT_EQ(out->image->extent(), (image::Rect{40, 20, 320, 160}));
    }
}

// Each case must still yield a frame. When that frame has a non-empty image, its centre shows the
// case's colour, black unless the case says otherwise.
TEST_F(PlayerSource, BadShowsGiveADefinedPicture) {
    struct Case {
        const char* name;
        model::CompositionState record;
        state::PlayerInfo look = state::PlayerInfo::defaultValue();
        char colour = 'K';
    };
    model::LayerState missing = pictureLayer("missing.png");
    model::LayerState missingVideo = videoLayer("missing.mp4");
    const Case cases[] = {
        {"no slides", showRecord({})},
        {"every layer fails", showRecord({{"s1", {{"a", missing}, {"b", missingVideo}}}})},
        {"no grid cells", showRecord({{"s1", {{"p", pictureLayer("grid.png")}}}}),
         gridLook(0, 0, 0)},
        {"a million grid cells", showRecord({{"s1", {{"p", pictureLayer("grid.png")}}}}),
         gridLook(1000, 1000, 250250), 'R'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeShow(c.record);
        CanvasInfo canvas;
        canvas.rect = kScreen;
        canvas.playerInfo = c.look;
        auto p = player(canvas);
        const std::optional<Frame> out = lastFrame(*p);
        ASSERT_TRUE(out);
        // An empty image is also accepted as a defined result.
        if (out->image && !out->image->isEmpty()) {
            EXPECT_EQ(colourAt(*out->image, 40, 20), c.colour);
        }
    }
}

// Nearly all of this test's time is the show model making ten thousand slides (a slide and a
// layer object each, with their records); the slide queue's own part is a few milliseconds.
TEST_F(PlayerSource, TenThousandSlidesOverOneMediumKeepOneReadyBase) {
    std::vector<SlideOutline> many;
    for (int i = 0; i < 10000; ++i) {
        many.push_back({"s" + std::to_string(i), {{"p", pictureLayer("grid.png")}}});
    }
    makeShow(showRecord(many));
    auto p = player(kScreen);
    // All ten thousand slides share one medium, so there is a single preloaded base.
    EXPECT_EQ(p->base()->slides().size(), 10000u);
    EXPECT_EQ(p->base()->preloadedBaseByMedia().size(), 1u);
    p->goTo(composition->slides().back());
    const std::optional<Frame> out = lastFrame(*p);
    ASSERT_TRUE(out && out->image);
    // (10, 30) lies in the upper left, red quarter of the 80 x 40 screen.
    EXPECT_EQ(colourAt(*out->image, 10, 30), 'R');
}

}  // namespace
