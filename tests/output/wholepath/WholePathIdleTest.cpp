// An output whose picture does not change: its refreshes go on, and nothing is drawn again.
#include <QEventLoop>
#include <QTimer>

#include "output/display/DisplayLink.h"
#include "output/wholepath/WholePathFixture.h"

namespace tolvane::output::testing {
namespace {

void runFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

TEST_F(WholePathTest, AnOutputWithoutNewPicturesDrawsNothingMoreAtItsRefreshes) {
    ASSERT_TRUE(startDisplay("1280x720x24", false));
    QImage still(160, 90, QImage::Format_RGB32);
    still.fill(qRgb(40, 90, 160));
    addStill("still.png", still);
    ASSERT_TRUE(openWindows());
    SceneView& view = content(0).sceneView();
    DisplayLink& link = windows->playerWindows()[0]->displayLink();

    // Draws over one second once the output has settled; the refreshes it had meanwhile.
    const auto idleSecond = [&](std::uint64_t& refreshes) {
        runFor(0.5);
        const std::uint64_t draws = view.drawCount();
        const std::uint64_t counter = link.vsyncCounter();
        runFor(1);
        refreshes = link.vsyncCounter() - counter;
        return view.drawCount() - draws;
    };

    // No show: the output has nothing to play and stays black.
    ASSERT_TRUE(runUntil([&] { return view.presentedCount() > 0; }));
    std::uint64_t refreshes = 0;
    EXPECT_EQ(idleSecond(refreshes), 0u) << "an empty output";
    EXPECT_GT(refreshes, 10u) << "its refreshes went on";

    // A still, once on screen.
    state::GScreenState show;
    show.compstate =
        showRecord({{"s1", {{"l1", mediaLayer(model::LayerKind::imageFile, "still.png")}}}});
    const std::uint64_t before = view.drawCount();
    manager(0).apply(show, false);
    ASSERT_TRUE(runUntil([&] {
        const auto& frame = view.renderer().frame();
        return view.drawCount() > before && frame && frame->image &&
               !content(0).controller().views().sceneViewHidden;
    }));
    EXPECT_EQ(idleSecond(refreshes), 0u) << "a still";
    EXPECT_GT(refreshes, 10u);
}

}  // namespace
}  // namespace tolvane::output::testing
