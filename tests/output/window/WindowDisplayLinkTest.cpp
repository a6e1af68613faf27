#include <chrono>
#include <thread>

#include "output/window/WindowTestSupport.h"

namespace tolvane::output::testing {
namespace {

FakeContent& contentOf(const PlayerWindow& window) {
    return static_cast<FakeContent&>(*window.content());
}

TEST_F(PlayerWindowsTest, EachWindowRefreshesWithItsScreensPresentVBlanks) {
    makeWindows();
    windows->showPlayerWindows();
    ASSERT_EQ(windows->playerWindows().size(), 2u);
    for (PlayerWindow* window : windows->playerWindows()) {
        EXPECT_TRUE(window->displayLink().isRunning());
        EXPECT_EQ(window->displayLink().sourceKind(), "present");
    }
    FakeContent& first = contentOf(*windows->playerWindows()[0]);
    ASSERT_TRUE(waitUntil([&] { return first.counters.size() >= 60; }));
    for (std::size_t i = 1; i < first.counters.size(); ++i) {
        EXPECT_GT(first.counters[i], first.counters[i - 1]);
    }
    EXPECT_NEAR(first.rate, 60, 3);
    EXPECT_GT(first.nextVSync, 0);
    EXPECT_GT(contentOf(*windows->playerWindows()[1]).counters.size(), 0u);

    // A main thread blocked for half a second finds one refresh waiting, with the latest
    // v-blank, not the thirty it missed.
    const std::size_t before = first.counters.size();
    const std::uint64_t counterBefore = first.counters.back();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    QCoreApplication::sendPostedEvents();
    EXPECT_LE(first.counters.size(), before + 1);
    ASSERT_TRUE(waitUntil([&] { return first.counters.size() > before; }));
    EXPECT_GE(first.counters[before], counterBefore + 20);

    // A hidden window's link stops; shown again it runs on a fresh source.
    PlayerWindow* window = windows->playerWindows()[1];
    window->hide();
    EXPECT_FALSE(window->displayLink().isRunning());
    window->showFullScreen();
    EXPECT_TRUE(window->displayLink().isRunning());
}

TEST_F(PlayerWindowsTest, AWindowMovedToAnotherScreenRebindsItsLink) {
    makeWindows();
    windows->showPlayerWindows();
    PlayerWindow* window = windows->playerWindows()[0];
    FakeContent& content = contentOf(*window);
    ASSERT_TRUE(waitUntil([&] { return content.counters.size() >= 5; }));
    window->setScreen(QGuiApplication::screens()[1]);
    const std::size_t before = content.counters.size();
    ASSERT_TRUE(waitUntil([&] { return content.counters.size() >= before + 5; }));
    // The measurement starts over on the new screen: a few v-blanks of a busy server give only
    // a rough rate, but a link still bound to nothing would give none.
    EXPECT_NEAR(content.rate, 60, 15);
}

// Where the windows are not on an X server there are no Present events: the link paces on a
// timer at the screen's rate and says so once.
TEST(PlayerWindowsWithoutX, PaceOnATimerAtTheScreensRate) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    keepQtOffTheSessionBus();
    int argc = 1;
    char name[] = "output_tests";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    base::ScopedLogCapture log;
    base::testing::ScratchFolder folder;
    base::NotificationCenter center;
    base::UserDefaults defaults({folder.path(), &center, nullptr, false});
    QtMainQueue mainQueue;
    FakeContentFactory contents;
    {
        PlayerWindows windows({defaults, contents, mainQueue, nullptr, &center, [] {}, {}, {}});
        windows.showPlayerWindows();
        ASSERT_EQ(windows.playerWindows().size(), 1u);
        PlayerWindow* window = windows.playerWindows()[0];
        EXPECT_EQ(window->displayLink().sourceKind(), "timer");
        FakeContent& content = contentOf(*window);
        QElapsedTimer timer;
        timer.start();
        while (content.counters.size() < 20 && timer.elapsed() < 10'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        ASSERT_GE(content.counters.size(), 20u);
        EXPECT_GT(content.counters.back(), content.counters.front());
        EXPECT_NEAR(content.rate, window->screen()->refreshRate(), 0.5);
    }
    EXPECT_EQ(log.errors().size(), 1u);
}

}  // namespace
}  // namespace tolvane::output::testing
