// Windowed mode ("WindowedPlayerMode") used as a person does, with and without a window
// manager: adding player windows from a player's menu and keys, and where windows come up.
#include <gtest/gtest.h>

#include <QMenu>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "WholeProgram.h"
#include "WindowManager.h"
#include "XInput.h"
#include "app/panels/PlaybackTabBarController.h"
#include "output/window/WindowFrames.h"

namespace tolvane::app {
namespace {

using testing::waitMilliseconds;
using testing::WholeProgram;
namespace keys = testing::keys;

// Collects every player window Qt currently reports as exposed. Hidden ones are skipped, so counts
// follow what is on screen.
std::vector<output::PlayerWindow*> exposedPlayers() {
    std::vector<output::PlayerWindow*> players;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (auto* player = dynamic_cast<output::PlayerWindow*>(w); player && player->isExposed()) {
            players.push_back(player);
        }
    }
    return players;
}

// The parameter says whether openbox runs, so each test runs once on bare X and once with a window
// manager, named by the instantiations at the end.
class WindowedMode : public testing::WholeProgram, public ::testing::WithParamInterface<bool> {
  protected:
    bool withWindowManager() const { return GetParam(); }

    // This runs from SetUp before the QApplication exists. The defaults file is therefore in place
    // when the program first reads it, and input and window manager are on the server before any
    // window maps.
    void prepare() override {
        writeDefaultsFile(defaultsLines.c_str());
        input = std::make_unique<testing::XInput>(xvfb.displayName());
        ASSERT_EQ(input->error(), "");
        if (withWindowManager()) {
            windowManager = std::make_unique<testing::WindowManager>(xvfb.displayName());
            ASSERT_EQ(windowManager->error(), "");
        }
    }

    // The menu a right click on the player shows, once it is up.
    QMenu* menuOnPlayer(output::PlayerWindow& player) {
        // Button 3 is the right button, clicked through the X server at the window's centre.
        input->click(player.geometry().center(), 3);
        // The popup is read again on every poll because it appears only after the click reaches
        // the program. Null comes back when no menu showed within the wait.
        QMenu* menu = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu && menu->isVisible();
            },
            waitMilliseconds);
        return menu;
    }
    static QStringList visibleItems(const QMenu& menu) {
        // Hidden actions and separators are left out, so the list matches the menu items on
        // screen.
        QStringList items;
        for (const QAction* action : menu.actions()) {
            if (action->isVisible() && !action->isSeparator()) {
                items << action->text();
            }
        }
        return items;
    }

    // The frame of `player` with its title bar, once it lies inside `area` (else the last one
    // seen).
    QRect frameOnceInside(QWindow& player, const QRect& area) {
        // The frame is read from the X server by the native window id, so it includes any title
        // bar the window manager added.
        const auto id = static_cast<std::uint32_t>(player.winId());
        QRect frame;
        (void)QTest::qWaitFor(
            [&] {
                frame = input->frameOf(id);
                // Polling continues until the window is exposed and its frame fits. On timeout the
                // last frame read is returned, so the caller's assertion can print where it was.
                return player.isExposed() && area.contains(frame);
            },
            waitMilliseconds);
        return frame;
    }
    static std::string describe(const QRect& frame) {
        return std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " " +
               std::to_string(frame.width()) + "x" + std::to_string(frame.height());
    }

    // prepare() reads this, and subclasses replace it in their constructor, which runs before
    // SetUp.
    std::string defaultsLines = "WindowedPlayerMode=true\n";
    std::unique_ptr<testing::XInput> input;
    std::unique_ptr<testing::WindowManager> windowManager;
};

TEST_P(WindowedMode, APlayersMenuAndCtrlNAddPlayerWindows) {
    const int status = runProgram([&] {
        // Windowed mode starts with exactly one player window.
        ASSERT_EQ(exposedPlayers().size(), 1u);
        output::PlayerWindow& first = *exposedPlayers().front();
        QMenu* menu = menuOnPlayer(first);
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(visibleItems(*menu).contains("New Player Window"))
            << visibleItems(*menu).join(", ").toStdString();
        // The item is clicked at its centre in screen coordinates through the X server, as a
        // person would, instead of triggering the action in code.
        for (QAction* action : menu->actions()) {
            if (action->text() == "New Player Window") {
                input->click(menu->mapToGlobal(menu->actionGeometry(action).center()));
            }
        }
        EXPECT_TRUE(QTest::qWaitFor([] { return exposedPlayers().size() == 2; }, waitMilliseconds));

        // Ctrl+N must reach the first window, so focus is set on it through the X server first.
        input->focus(static_cast<std::uint32_t>(first.winId()));
        input->press({keys::control, keys::n});
        EXPECT_TRUE(QTest::qWaitFor([] { return exposedPlayers().size() == 3; }, waitMilliseconds));
        QStringList titles;
        for (output::PlayerWindow* player : exposedPlayers()) {
            titles << player->title();
        }
        // The titles are sorted so the check does not depend on the order exposedPlayers returns
        // them in.
        titles.sort();
        EXPECT_EQ(titles, (QStringList{"#1", "#2", "#3"}));

        // Settings over a movable window leave the pointer where the person has it.
        const QPoint pointer = input->pointer();
        // The pointer position taken before the shortcut is compared once the tab bar is visible.
        input->press({keys::control, keys::comma});
        ASSERT_TRUE(
            QTest::qWaitFor([] { return shown<PlaybackTabBarController>(); }, waitMilliseconds));
        EXPECT_EQ(input->pointer(), pointer);
    });
    EXPECT_EQ(status, 0);
}

TEST_P(WindowedMode, EveryPlayerWindowWithItsTitleBarIsInsideTheScreen) {
    // A frame kept from a session in which the window sat at the top of the screen.
    output::storeWindowFrames(*storedDefaults(), {QRect(100, 0, 640, 360)});
    // The stored frame at y 0 leaves no room above the window for a title bar. Every frame, title
    // bar included, must still end up inside the available geometry.
    const int status = runProgram([&] {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        output::PlayerWindow& first = *exposedPlayers().front();
        // A click rather than a focus request is used here, and the wait makes sure the first
        // window is active before Ctrl+N.
        input->click(first.geometry().center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.isActive(); }, waitMilliseconds));
        input->press({keys::control, keys::n});
        ASSERT_TRUE(QTest::qWaitFor([] { return exposedPlayers().size() == 2; }, waitMilliseconds));
        for (output::PlayerWindow* player : exposedPlayers()) {
            SCOPED_TRACE(player->title().toStdString());
            // Each frame is polled until it fits, so a window that is still being placed gets time
            // to settle.
            const QRect frame = frameOnceInside(*player, screen);
            EXPECT_TRUE(screen.contains(frame)) << describe(frame);
        }
    });
    EXPECT_EQ(status, 0);
}

TEST_P(WindowedMode, NewPlayerWindowsCascadeInsideTheWorkArea) {
    const int status = runProgram([&] {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        output::PlayerWindow& first = *exposedPlayers().front();
        // New windows asked for again and again from the same window, whichever gets the
        // keyboard: enough of them to reach the bottom of the screen.
        constexpr std::size_t count = 8;
        // `made` is the number of windows expected after this press: 2 up to 8, which means seven
        // presses.
        for (std::size_t made = 2; made <= count; ++made) {
            // The keyboard is handed back to the first window before every press, since a newly
            // shown window may take focus.
            ASSERT_TRUE(testing::giveKeysTo(*input, first));
            input->press({keys::control, keys::n});
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return exposedPlayers().size() == made; }, waitMilliseconds))
                << exposedPlayers().size() << " of " << made << " windows up";
        }
        // Only top-left corners are kept. A repeated corner makes the set smaller than count: for
        // example, eight windows on seven corners give 7.
        std::set<std::pair<int, int>> places;
        for (output::PlayerWindow* player : exposedPlayers()) {
            SCOPED_TRACE(player->title().toStdString());
            const QRect frame = frameOnceInside(*player, area);
            EXPECT_TRUE(area.contains(frame)) << describe(frame);
            places.insert({frame.x(), frame.y()});
        }
        EXPECT_EQ(places.size(), count) << "windows put on top of one another";
    });
    EXPECT_EQ(status, 0);
}

// Full-screen players switched to windowed mode while the program runs, by the settings file.
class SwitchedToWindowedMode : public WindowedMode {
  protected:
    // This runs before SetUp, so prepare writes false and the program starts full screen.
    SwitchedToWindowedMode() { defaultsLines = "WindowedPlayerMode=false\n"; }
};

TEST_P(SwitchedToWindowedMode, TheWindowWithItsTitleBarIsInsideTheWorkArea) {
    const int status = runProgram([&] {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        ASSERT_EQ(exposedPlayers().size(), 1u);
        output::PlayerWindow& player = *exposedPlayers().front();
        ASSERT_FALSE(player.isWindowedMode());
        // The same file is rewritten while the program runs, and the wait below expects the player
        // to switch to windowed mode from it.
        writeDefaultsFile("WindowedPlayerMode=true\n");
        ASSERT_TRUE(QTest::qWaitFor([&] { return player.isWindowedMode(); }, waitMilliseconds));
        // Only a window manager adds a title bar, so a frame taller than the window is checked
        // only in that case.
        if (withWindowManager()) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return input->frameOf(static_cast<std::uint32_t>(player.winId())).height() >
                           player.geometry().height();
                },
                waitMilliseconds))
                << "no title bar";
        }
        const QRect frame = frameOnceInside(player, area);
        EXPECT_TRUE(area.contains(frame)) << describe(frame);
    });
    EXPECT_EQ(status, 0);
}

// No defaults file is written and no window manager runs, so the player comes up in its default
// mode, which this test expects to be full screen.
TEST_F(WholeProgram, FullScreenPlayersOfferNoNewPlayerWindow) {
    testing::XInput input(xvfb.displayName());
    ASSERT_EQ(input.error(), "");
    const int status = runProgram([&] {
        ASSERT_EQ(exposedPlayers().size(), 1u);
        output::PlayerWindow& player = *exposedPlayers().front();
        input.click(player.geometry().center(), 3);
        QMenu* menu = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu && menu->isVisible();
            },
            waitMilliseconds));
        // Every action is checked: an item with that text may exist while hidden, but it must not
        // be visible.
        for (const QAction* action : menu->actions()) {
            EXPECT_FALSE(action->isVisible() && action->text() == "New Player Window");
        }
        // Escape closes the menu, so the Ctrl+N that follows goes to the player window and not to
        // the popup.
        input.press({keys::escape});
        input.focus(static_cast<std::uint32_t>(player.winId()));
        input.press({keys::control, keys::n});
        // A fixed half second is used because there is no event to wait for when nothing should
        // appear.
        QTest::qWait(500);
        EXPECT_EQ(exposedPlayers().size(), 1u);
    });
    EXPECT_EQ(status, 0);
}

// Test names get BareX and WindowManager instead of 0 and 1.
const auto withAndWithoutWindowManager = [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "WindowManager" : "BareX";
};
// Both suites run once with false and once with true.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, WindowedMode, ::testing::Bool(),
                         withAndWithoutWindowManager);
INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, SwitchedToWindowedMode, ::testing::Bool(),
                         withAndWithoutWindowManager);

}  // namespace
}  // namespace tolvane::app
