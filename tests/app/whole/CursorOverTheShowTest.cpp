// The cursor over full-screen players without a window manager, as the X server shows it:
// hidden over the show until the mouse moves, shown over a panel, hidden again once the panel
// has gone.
#include <gtest/gtest.h>

#include <QPointer>

#include "WholeProgram.h"
#include "XInput.h"
#include "app/panels/PlaybackTabBarController.h"

namespace tolvane::app {
namespace {

using testing::waitMilliseconds;
using testing::WholeProgram;
namespace keys = testing::keys;

TEST_F(WholeProgram, TheCursorHidesAgainOverTheShowWhenAPanelCloses) {
    testing::XInput input(xvfb.displayName());
    ASSERT_EQ(input.error(), "");
    const int status = runProgram([&] {
        output::PlayerWindow& player = *window();
        ASSERT_TRUE(QTest::qWaitFor([&] { return input.cursorIsBlank(); }, waitMilliseconds))
            << "the cursor hides over the show";

        // Settings from the keyboard bring the pointer to the panel, which shows it.
        input.focus(static_cast<std::uint32_t>(player.winId()));
        input.press({keys::control, keys::comma});
        QPointer<PlaybackTabBarController> panel;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                panel = shown<PlaybackTabBarController>();
                return panel && panel->windowHandle() && panel->windowHandle()->isExposed() &&
                       panel->frameGeometry().contains(input.pointer());
            },
            waitMilliseconds));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !input.cursorIsBlank(); }, waitMilliseconds));

        input.focus(static_cast<std::uint32_t>(panel->winId()));
        input.press({keys::escape});
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !panel || !panel->isVisible(); }, waitMilliseconds));
        EXPECT_TRUE(QTest::qWaitFor([&] { return input.cursorIsBlank(); }, waitMilliseconds))
            << "the pointer was left in the middle of the show";

        // The next move of the mouse shows it again.
        input.moveTo(input.pointer() + QPoint(30, 20));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !input.cursorIsBlank(); }, waitMilliseconds));
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tolvane::app
