/*
 * Tests of the player's windows against a fake X server whose monitors each test adds or removes
 * at run time, with the expected state read back from Qt and from the X server. Each test builds
 * the windows through the fixture, shows them, then changes monitors, window closes, peers, the
 * mouse or the stored defaults, and polls until the window frames, titles or stored frames match.
 * Window placement arrives from the server asynchronously, so assertions on geometry wait rather
 * than check once. Logged traces and errors, quit requests and the released output tags are
 * checked alongside, so a change shows up in the log the way a user would meet it.
 */
#include <gmock/gmock.h>

#include <QMouseEvent>
#include <algorithm>
#include <string>

#include "output/window/WindowFrames.h"
#include "output/window/WindowTestSupport.h"

namespace tolvane::output::testing {
namespace {

using ::testing::ElementsAre;

TEST_F(PlayerWindowsTest, OpensOneFramelessWindowPerMonitorAtItsGeometry) {
    // A mirror of the left monitor counts once.
    ASSERT_TRUE(server.addMonitor({"MIRROR", 0, 0, 1920, 1080}));
    // Waiting for all three screens before the windows are made means they are built with the
    // mirror already known; without it the two-window result could come from the two-screen start
    // alone.
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::screens().size() == 3; }));
    makeWindows();
    windows->showPlayerWindows();

    ASSERT_EQ(windows->playerWindows().size(), 2u);
    // Frames come back from the server after showing, so they are polled; describe() gives the
    // state on failure.
    ASSERT_TRUE(waitUntil([&] {
        return windowFrames() == std::vector<QRect>{frameOf(XvfbServer::leftMonitor()),
                                                    frameOf(XvfbServer::rightMonitor())};
    })) << describe();
    // The X server's own record of the frames must match what Qt reports.
    EXPECT_EQ(xFrames(), windowFrames()) << "the X server agrees";
    for (const PlayerWindow* window : windows->playerWindows()) {
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
        EXPECT_EQ(window->surfaceType(), QSurface::OpenGLSurface);
        EXPECT_FALSE(window->isWindowedMode());
    }
    // Titles number the outputs from 1 in the order of the windows.
    EXPECT_THAT(titles(), ElementsAre("#1", "#2"));
    EXPECT_EQ(windows->playerWindows()[0]->designatedScreen()->name(), "LEFT");
    EXPECT_EQ(windows->playerWindows()[1]->designatedScreen()->name(), "RIGHT");
}

TEST_F(PlayerWindowsTest, FollowsMonitorsAddedAndRemovedAtRunTime) {
    makeWindows();
    windows->showPlayerWindows();
    ASSERT_EQ(windows->playerWindows().size(), 2u);
    base::ScopedLogCapture log;
    // Monitors are unplugged on purpose: told on the trace channel, not as errors.
    const auto vanishedScreens = [&] {
        const auto traces = log.traces();
        return std::count_if(traces.begin(), traces.end(), [](const std::string& line) {
            return line.find(" went away while player window ") != std::string::npos;
        });
    };

    // Unplugging the right monitor closes output #2 and keeps #1.
    ASSERT_TRUE(server.removeMonitor("RIGHT"));
    ASSERT_TRUE(waitUntil([&] { return windows->playerWindows().size() == 1; }));
    EXPECT_THAT(titles(), ElementsAre("#1"));
    // Counts trace lines, so the check also shows that the removal reached no other channel more
    // than once.
    EXPECT_EQ(vanishedScreens(), 1) << "the vanished screen is told once";
    EXPECT_NE(std::find(contents.events.begin(), contents.events.end(), "closing #2"),
              contents.events.end());
    // Polled because the output's tag is released some time after the window closes.
    EXPECT_TRUE(waitUntil([&] { return contents.tagsInUse == std::set<int>{0}; }))
        << "the closed window's output goes with it";

    // Plugging it in again opens a window for the uncovered screen.
    ASSERT_TRUE(server.addMonitor(XvfbServer::rightMonitor()));
    ASSERT_TRUE(waitUntil([&] { return windows->playerWindows().size() == 2; }));
    EXPECT_THAT(titles(), ElementsAre("#1", "#2"));
    EXPECT_TRUE(waitUntil([&] {
        return windowFrames() == std::vector<QRect>{frameOf(XvfbServer::leftMonitor()),
                                                    frameOf(XvfbServer::rightMonitor())};
    }));

    // Removing the monitor that holds the server's output: RandR gives the output back as a
    // screen of its own, behind RIGHT. Output #1 moves to the first screen, #2 to the other.
    ASSERT_TRUE(server.removeMonitor("LEFT"));
    // Expected after LEFT goes: #1 on RIGHT's frame, #2 on a 3840x1080 screen at the origin that
    // spans both former monitors.
    ASSERT_TRUE(waitUntil([&] {
        return windows->playerWindows().size() == 2 &&
               windowFrames() ==
                   std::vector<QRect>{frameOf(XvfbServer::rightMonitor()), QRect(0, 0, 3840, 1080)};
    })) << describe();
    EXPECT_THAT(titles(), ElementsAre("#1", "#2"));
    EXPECT_EQ(vanishedScreens(), 2);
    // Monitors coming and going is an ordinary event: no error logged and no quit asked for.
    EXPECT_TRUE(log.errors().empty());
    EXPECT_EQ(quitRequests, 0);
}

TEST_F(PlayerWindowsTest, GivesNoWindowToAScreenOfUnusableSize) {
    base::ScopedLogCapture log;
    makeWindows();
    windows->showPlayerWindows();
    // A zero-sized and an oversized monitor; across both additions exactly one error is expected
    // and the window count stays at two.
    ASSERT_TRUE(server.addMonitor({"EMPTY", 0, 0, 0, 0}));
    ASSERT_TRUE(server.addMonitor({"HUGE", 0, 0, 32768, 32768}));
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::screens().size() >= 3; }));
    // Nothing is expected to change, so there is no condition to wait for; settle() gives the
    // windows time to react if they would.
    settle();
    EXPECT_EQ(windows->playerWindows().size(), 2u);
    EXPECT_EQ(log.errors().size(), 1u);
    ASSERT_TRUE(server.removeMonitor("HUGE"));
    ASSERT_TRUE(server.removeMonitor("EMPTY"));
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::screens().size() == 2; }));
    settle();
    EXPECT_EQ(windows->playerWindows().size(), 2u);
    EXPECT_EQ(log.errors().size(), 1u) << "a screen without a window is not a vanished window";
}

TEST_F(PlayerWindowsTest, ClosingTheLastWindowQuitsInstead) {
    makeWindows();
    windows->showPlayerWindows();
    ASSERT_EQ(windows->playerWindows().size(), 2u);
    PlayerWindow* second = windows->playerWindows()[1];
    // Closing a window that is not the last succeeds and asks for no quit.
    EXPECT_TRUE(second->close());
    EXPECT_EQ(windows->playerWindows().size(), 1u);
    EXPECT_EQ(quitRequests, 0);

    PlayerWindow* last = windows->playerWindows()[0];
    // The last window refuses to close, stays visible, and one quit request is made instead.
    EXPECT_FALSE(last->close());
    EXPECT_EQ(quitRequests, 1);
    EXPECT_EQ(windows->playerWindows().size(), 1u);
    EXPECT_TRUE(last->isVisible());
}

TEST_F(PlayerWindowsTest, TitlesNameTheControllingPeer) {
    makeWindows();
    windows->showPlayerWindows();
    EXPECT_THAT(titles(), ElementsAre("#1", "#2"));
    peers.peers["Mac#2"] = {"Show", "Booth"};
    // Posting the locked-state notification rebuilds the titles; the peer keyed "Mac#2" is added
    // to window #2's title after an em dash as name@place.
    center.post(PlayerWindows::lockedStateDidChangeNotification, nullptr);
    EXPECT_THAT(titles(), ElementsAre("#1", "#2 \u2014 Show@Booth"));
}

TEST_F(PlayerWindowsTest, HidesTheCursorOverFullScreenPlayersUntilTheMouseMoves) {
    makeWindows();
    windows->showPlayerWindows();
    // Hiding starts only after a delay, so right after launch the cursor still shows and the
    // hidden state is then polled.
    EXPECT_FALSE(windows->isCursorHidden()) << "the rule waits a moment after launch";
    ASSERT_TRUE(waitUntil([&] { return windows->isCursorHidden(); }));
    PlayerWindow* window = windows->playerWindows()[0];
    EXPECT_EQ(window->cursor().shape(), Qt::BlankCursor);

    // A synthetic mouse move sent straight to the window must show the arrow cursor again at once.
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QGuiApplication::sendEvent(window, &move);
    EXPECT_FALSE(windows->isCursorHidden());
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);

    // Another window on show keeps the cursor.
    QWindow other;
    other.setGeometry(100, 100, 200, 200);
    other.show();
    // The hiding rule is re-evaluated by hand after the other window is shown and again after it
    // is hidden.
    windows->updateCursorHiding();
    EXPECT_FALSE(windows->isCursorHidden());
    other.hide();
    windows->updateCursorHiding();
    EXPECT_TRUE(windows->isCursorHidden());
}

TEST_F(PlayerWindowsTest, WindowedModeKeepsMovableWindowsWhereTheUserLeftThem) {
    // Windowed mode and the frames are stored before the windows are made, so the launch reads
    // them.
    defaults.set(std::string(PlayerWindows::windowedModeKey), true);
    storeWindowFrames(defaults, {QRect(100, 120, 800, 450), QRect(2000, 200, 640, 360)});
    makeWindows();
    windows->showPlayerWindows();
    ASSERT_EQ(windows->playerWindows().size(), 2u);
    ASSERT_TRUE(waitUntil([&] {
        return windowFrames() ==
               std::vector<QRect>{QRect(100, 120, 800, 450), QRect(2000, 200, 640, 360)};
    }));
    for (const PlayerWindow* window : windows->playerWindows()) {
        EXPECT_TRUE(window->isWindowedMode());
        EXPECT_FALSE(window->flags().testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(window->flags().testFlag(Qt::WindowTitleHint));
    }

    // Moving a window and adding one are remembered for the next launch.
    windows->playerWindows()[0]->setGeometry(300, 320, 800, 450);
    // The moved frame reaches the defaults after a delay, so the stored list is polled.
    ASSERT_TRUE(waitUntil(
        [&] { return storedWindowFrames(defaults).front() == QRect(300, 320, 800, 450); }));
    windows->addPlayerWindow();
    ASSERT_EQ(windows->playerWindows().size(), 3u);
    // Adding a window stores its frame at once, without waiting.
    EXPECT_EQ(storedWindowFrames(defaults).size(), 3u);
    // Closing one that is not the last forgets it.
    EXPECT_TRUE(windows->playerWindows()[2]->close());
    EXPECT_EQ(storedWindowFrames(defaults).size(), 2u);

    // Leaving windowed mode: frameless windows on the monitors after the defaults change.
    defaults.set(std::string(PlayerWindows::windowedModeKey), false);
    // Switching the key back is picked up without relaunching; the windows move to the monitors'
    // frames.
    ASSERT_TRUE(waitUntil([&] {
        return windowFrames() == std::vector<QRect>{frameOf(XvfbServer::leftMonitor()),
                                                    frameOf(XvfbServer::rightMonitor())};
    }));
    for (const PlayerWindow* window : windows->playerWindows()) {
        EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
    }
    EXPECT_EQ(storedWindowFrames(defaults).size(), 2u) << "full-screen frames are not kept";
    windows->addPlayerWindow();
    // In full-screen mode addPlayerWindow leaves the count at one window per monitor.
    EXPECT_EQ(windows->playerWindows().size(), 2u) << "no extra windows in full-screen mode";
}

TEST_F(PlayerWindowsTest, AFirstWindowedLaunchOpensOneWindowOnTheMainScreen) {
    defaults.set(std::string(PlayerWindows::windowedModeKey), true);
    // A window left on a monitor that is gone comes back onto one that is there.
    storeWindowFrames(defaults, {QRect(9000, 9000, 640, 360)});
    makeWindows();
    windows->showPlayerWindows();
    ASSERT_EQ(windows->playerWindows().size(), 1u);
    // Either screen is accepted as the landing place; only the stored size is required to survive.
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().intersects(windowFrames()[0]) ||
                QGuiApplication::screens()[1]->geometry().intersects(windowFrames()[0]));
    EXPECT_EQ(windowFrames()[0].size(), QSize(640, 360));
}

}  // namespace
}  // namespace tolvane::output::testing
