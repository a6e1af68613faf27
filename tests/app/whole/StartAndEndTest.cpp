// The whole program's start and end as the X server sees them: which server the display is kept
// awake on, and what the room sees while the program ends.
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "../XScreenSaverProbe.h"
#include "WholeProgram.h"
#include "XInput.h"

namespace tolvane::app {
namespace {

using testing::waitMilliseconds;
using testing::WholeProgram;

// Longer than the one-second screen saver timeout the test sets.
constexpr int heldMilliseconds = 3000;

class DisplayOnCommandLine : public WholeProgram {
  protected:
    DisplayOnCommandLine() { displayOnCommandLine = true; }
};

TEST_F(DisplayOnCommandLine, TheScreenIsKeptAwakeOnTheServerTheWindowsAreOn) {
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("DISPLAY"));
    const testing::XScreenSaverProbe probe(xvfb.displayName());
    const int status = runProgram([&] {
        // A second without input would blank the screen, were it not held.
        ASSERT_EQ(xvfb.run({"xset", "s", "1", "0"}), 0);
        ASSERT_EQ(xvfb.run({"xset", "s", "reset"}), 0);
        EXPECT_FALSE(probe.waitForSaver(heldMilliseconds));
    });
    EXPECT_EQ(status, 0);
    // Handed back at the end.
    EXPECT_TRUE(probe.waitForSaver(waitMilliseconds));
}

TEST_F(WholeProgram, TheEndTakesThePlayerWindowsOffTheScreen) {
    testing::XInput server(xvfb.displayName());
    ASSERT_EQ(server.error(), "");
    std::vector<std::uint32_t> players;
    const auto shown = [&server](std::uint32_t window) {
        const std::vector<std::uint32_t> stack = server.stackingOrder();
        return std::find(stack.begin(), stack.end(), window) != stack.end();
    };
    PlayerApplication player(settings);
    QTimer::singleShot(0, application.get(), [&] {
        if (QTest::qWaitFor([&] { return front() && window()->isExposed(); }, waitMilliseconds)) {
            players.push_back(static_cast<std::uint32_t>(window()->winId()));
            EXPECT_TRUE(QTest::qWaitFor([&] { return shown(players.front()); }, waitMilliseconds));
        } else {
            ADD_FAILURE() << "no player window came up";
        }
        QCoreApplication::quit();
    });
    // The end has run in full (caches cleaned, display modes back) and the program's objects
    // are still there: its windows must be off the screen already.
    EXPECT_EQ(player.run(*application), 0);
    ASSERT_EQ(players.size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(players.front()); }, waitMilliseconds));
}

}  // namespace
}  // namespace tolvane::app
