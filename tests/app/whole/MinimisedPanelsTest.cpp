// Panels minimised over full-screen players under a window manager, which minimises a window
// together with the one it is kept in front of: the players stay up on their screens without
// a tug of war with the window manager, the panel comes back when asked for again, by key and
// by the menu, and other panels still come up.
#include <gtest/gtest.h>

#include <QPointer>
#include <memory>

#include "WholeProgram.h"
#include "WindowManager.h"
#include "XInput.h"
#include "app/browser/MediaExplorerViewController.h"
#include "app/panels/AboutViewController.h"
#include "app/panels/PlaybackTabBarController.h"

namespace tolvane::app {
namespace {

using output::testing::XvfbServer;
using testing::rectOf;
using testing::waitMilliseconds;
namespace keys = testing::keys;

struct PanelAsked {
    const char* name;
    std::uint32_t key;  // with Control
    const char* menuItem;
    bool settings;  // else the media browser
};

void PrintTo(const PanelAsked& panel, std::ostream* out) {
    *out << panel.name;
}

class MinimisedPanels : public testing::WholeProgram,
                        public ::testing::WithParamInterface<PanelAsked> {
  protected:
    MinimisedPanels() : WholeProgram(XvfbServer::twoMonitorScreen) {}

    void prepare() override {
        ASSERT_TRUE(xvfb.setUpTwoMonitors());
        input = std::make_unique<testing::XInput>(xvfb.displayName());
        ASSERT_EQ(input->error(), "");
        windowManager = std::make_unique<testing::WindowManager>(xvfb.displayName());
        ASSERT_EQ(windowManager->error(), "");
    }

    static QWidget* shownPanel() {
        return GetParam().settings ? static_cast<QWidget*>(shown<PlaybackTabBarController>())
                                   : static_cast<QWidget*>(shown<MediaExplorerViewController>());
    }
    static std::uint32_t idOf(QWidget& panel) {
        return static_cast<std::uint32_t>(panel.window()->winId());
    }
    static std::uint32_t idOf(QWindow& window) {
        return static_cast<std::uint32_t>(window.winId());
    }

    // The panel is mapped, whole inside `screen` with its frame, and in front of `player`.
    bool upInFront(QWidget* panel, const QRect& screen, QWindow& player) {
        return panel && panel->isVisible() && !panel->isMinimized() &&
               input->isMapped(idOf(*panel)) && screen.contains(input->frameOf(idOf(*panel))) &&
               input->isAbove(idOf(*panel), idOf(player));
    }
    std::string describe(QWidget* panel) {
        if (!panel) {
            return "no panel shown";
        }
        const QRect frame = input->frameOf(idOf(*panel));
        return "frame " + std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " " +
               std::to_string(frame.width()) + "x" + std::to_string(frame.height()) + " mapped " +
               std::to_string(input->isMapped(idOf(*panel))) + " minimised " +
               std::to_string(panel->isMinimized());
    }

    std::unique_ptr<testing::XInput> input;
    std::unique_ptr<testing::WindowManager> windowManager;
};

TEST_P(MinimisedPanels, APanelMinimisedOverAFullScreenPlayerComesBackByKeyAndByMenu) {
    const PanelAsked& asked = GetParam();
    const QRect screen = rectOf(XvfbServer::rightMonitor());
    const int status = runProgram([&] {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return playerOn(rectOf(XvfbServer::leftMonitor())) && playerOn(screen); },
            waitMilliseconds));
        output::PlayerWindow& player = *playerOn(screen);
        ASSERT_TRUE(testing::giveKeysTo(*input, player));
        input->press({keys::control, asked.key});
        ASSERT_TRUE(QTest::qWaitFor([&] { return upInFront(shownPanel(), screen, player); },
                                    waitMilliseconds))
            << describe(shownPanel());
        input->countChangesOf(idOf(player), "_NET_WM_STATE");

        for (const bool byMenu : {false, true}) {
            SCOPED_TRACE(byMenu ? "asked for by the menu" : "asked for by key");
            QWidget* panel = shownPanel();
            ASSERT_NE(panel, nullptr);
            ASSERT_TRUE(testing::minimiseByWindowManager(*input, idOf(*panel)));
            // The show stays on its screen, so its keys and menu are there to ask again.
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return input->isMapped(idOf(player)); }, waitMilliseconds));
            if (byMenu) {
                ASSERT_TRUE(testing::chooseFromMenu(*input, screen.topLeft() + QPoint(40, 40),
                                                    QString::fromUtf8(asked.menuItem)));
            } else {
                ASSERT_TRUE(testing::giveKeysTo(*input, player));
                input->press({keys::control, asked.key});
            }
            EXPECT_TRUE(QTest::qWaitFor([&] { return upInFront(shownPanel(), screen, player); },
                                        waitMilliseconds))
                << describe(shownPanel());
        }
        // Left alone for a moment, a player at odds with the window manager would go on
        // changing its state hundreds of times a second.
        QTest::qWait(1000);
        EXPECT_LE(input->changesCounted(), 16);
        EXPECT_TRUE(input->isMapped(idOf(player)));

        // Another panel still comes up there.
        ASSERT_TRUE(testing::giveKeysTo(*input, player));
        input->press({keys::f1});
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return upInFront(shown<AboutViewController>(), screen, player); },
                            waitMilliseconds))
            << describe(shown<AboutViewController>());
    });
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    SettingsAndOpenFile, MinimisedPanels,
    ::testing::Values(PanelAsked{"Settings", keys::comma, "Settings\u2026", true},
                      PanelAsked{"OpenFile", keys::o, "Open File\u2026", false}),
    [](const ::testing::TestParamInfo<PanelAsked>& info) { return info.param.name; });

}  // namespace
}  // namespace tolvane::app
