// The player's windows with their real outputs on two monitors: what each shows on screen.
#include "base/LoadedMachineWait.h"
#include "base/Log.h"
#include "output/wholepath/WholePathFixture.h"

namespace tolvane::output::testing {
namespace {

// The colour at `point` of the root window, within `tolerance` per channel of `expected`.
::testing::AssertionResult screenShows(const QPoint& point, QRgb expected, int tolerance = 2) {
    QRgb seen = 0;
    const bool held = testing::runUntil(
        [&] {
            seen = grabScreen(QRect(point, QSize(1, 1))).pixel(0, 0);
            return std::abs(qRed(seen) - qRed(expected)) <= tolerance &&
                   std::abs(qGreen(seen) - qGreen(expected)) <= tolerance &&
                   std::abs(qBlue(seen) - qBlue(expected)) <= tolerance;
        },
        tolvane::testing::kLoadedMachineWaitSeconds);
    if (held) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "at " << point.x() << "," << point.y() << " the screen shows "
           << QColor(seen).name().toStdString() << ", not "
           << QColor(expected).name().toStdString();
}

constexpr QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255),
               white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);

TEST_F(WholePathTest, EachMonitorShowsItsOutputsFrameWithItsLook) {
    ASSERT_TRUE(startDisplay(XvfbServer::twoMonitorScreen, true));
    addStill("quadrants.png", quadrantsPicture(QSize(160, 90)));
    QImage yellow(160, 90, QImage::Format_RGB32);
    yellow.fill(qRgb(255, 255, 0));
    addStill("yellow.png", yellow);
    ASSERT_TRUE(openWindows());
    ASSERT_EQ(windows->playerWindows().size(), 2u);
    ASSERT_EQ(content(0).outputTag(), 0);
    ASSERT_EQ(content(1).outputTag(), 1);

    // Before any show both monitors are black.
    EXPECT_TRUE(screenShows({960, 540}, black));
    EXPECT_TRUE(screenShows({1920 + 960, 540}, black));

    // Output #1 (left) shows the quadrants, output #2 (right) the yellow still.
    state::GScreenState first;
    first.compstate =
        showRecord({{"s1", {{"l1", mediaLayer(model::LayerKind::imageFile, "quadrants.png")}}}});
    manager(0).apply(first, false);
    state::GScreenState second;
    second.compstate =
        showRecord({{"s1", {{"l1", mediaLayer(model::LayerKind::imageFile, "yellow.png")}}}});
    manager(1).apply(second, false);

    const struct {
        QPoint point;
        QRgb colour;
    } full[] = {{{480, 270}, red},
                {{1440, 270}, green},
                {{480, 810}, blue},
                {{1440, 810}, white},
                {{1920 + 100, 100}, qRgb(255, 255, 0)},
                {{3800, 1000}, qRgb(255, 255, 0)}};
    for (const auto& [point, colour] : full) {
        EXPECT_TRUE(screenShows(point, colour));
    }

    // Margins of a tenth all round on #1: black around, the quadrants squeezed inside.
    state::GScreenState margins;
    margins.layout = state::CanvasLayout::marginBox;
    margins.margins = state::PlayerMargin{0.1, 0.1, 0.1, 0.1};
    manager(0).apply(margins, false);
    const struct {
        QPoint point;
        QRgb colour;
    } boxed[] = {{{96, 540}, black},   {{1824, 540}, black}, {{960, 54}, black},
                 {{960, 1026}, black}, {{200, 120}, red},    {{1720, 120}, green},
                 {{200, 960}, blue},   {{1720, 960}, white}, {{2880, 540}, qRgb(255, 255, 0)}};
    for (const auto& [point, colour] : boxed) {
        EXPECT_TRUE(screenShows(point, colour));
    }

    // #2 becomes the right half of a two-screen canvas showing the quadrants. The picture is
    // fitted into the whole canvas, so its right half (green over white) fills the left half
    // of the right monitor, and the rest of the monitor is black.
    state::GScreenState slice;
    slice.compstate = first.compstate;
    slice.slice = state::ScreenSlicing::grid;
    slice.grid = state::SliceGrid{1, 2, 0, 0};
    slice.gridPos = 1;
    manager(1).apply(slice, false);
    for (const int x : {1920 + 40, 1920 + 900}) {
        EXPECT_TRUE(screenShows({x, 200}, green));
        EXPECT_TRUE(screenShows({x, 900}, white));
    }
    for (const int x : {1920 + 1000, 3800}) {
        EXPECT_TRUE(screenShows({x, 200}, black));
        EXPECT_TRUE(screenShows({x, 900}, black));
    }
    EXPECT_TRUE(screenShows({200, 120}, red)) << "#1 keeps its own look";

    // Closing the player's windows as it should stops each view without a word.
    base::ScopedLogCapture log;
    windows.reset();
    for (const std::string& line : log.errors()) {
        EXPECT_EQ(line.find("went away"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace tolvane::output::testing
