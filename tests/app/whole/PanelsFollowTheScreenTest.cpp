// The panels of a player on several screens, with and without a window manager: a panel goes to
// the screen it is asked for from, comes back when minimised, and follows its player window
// when a monitor is unplugged.
#include <gtest/gtest.h>

#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <memory>

#include "WholeProgram.h"
#include "WindowManager.h"
#include "XInput.h"
#include "app/options/PlaybackScreenOptionsViewController.h"
#include "app/panels/PlaybackTabBarController.h"
#include "app/views/ToggleButton.h"

namespace tolvane::app {
namespace {

using output::testing::XvfbServer;
using testing::waitMilliseconds;
namespace keys = testing::keys;

// Three monitors side by side on the two-monitor screen.
const XvfbServer::Monitor kLeft{"LEFT", 0, 0, 1280, 1080};
const XvfbServer::Monitor kMiddle{"MIDDLE", 1280, 0, 1280, 1080};
const XvfbServer::Monitor kRight{"RIGHT", 2560, 0, 1280, 1080};

using testing::rectOf;

class PanelsFollowTheScreen : public testing::WholeProgram,
                              public ::testing::WithParamInterface<bool> {
  protected:
    PanelsFollowTheScreen() : WholeProgram(XvfbServer::twoMonitorScreen) {}

    void prepare() override {
        for (const auto& monitor : {kLeft, kMiddle, kRight}) {
            ASSERT_TRUE(xvfb.addMonitor(monitor));
        }
        input = std::make_unique<testing::XInput>(xvfb.displayName());
        ASSERT_EQ(input->error(), "");
        if (GetParam()) {
            windowManager = std::make_unique<testing::WindowManager>(xvfb.displayName());
            ASSERT_EQ(windowManager->error(), "");
        }
    }

    static output::PlaybackManager* managerOf(output::PlayerWindow* player) {
        return player ? static_cast<output::PlaybackWindowContent*>(player->content())
                            ->controller()
                            .playbackManager()
                            .get()
                      : nullptr;
    }
    static bool allPlayersUp() {
        return playerOn(rectOf(kLeft)) && playerOn(rectOf(kMiddle)) && playerOn(rectOf(kRight));
    }

    // Ctrl+, typed at the player of `screen`, once it keeps the keyboard.
    void askForSettingsWithKeysOn(const QRect& screen) {
        output::PlayerWindow* player = playerOn(screen);
        ASSERT_NE(player, nullptr);
        ASSERT_TRUE(testing::giveKeysTo(*input, *player));
        input->press({keys::control, keys::comma});
    }
    // "Settings…" chosen from the menu of a right click on the player of `screen`.
    void askForSettingsOn(const QRect& screen) {
        EXPECT_TRUE(testing::chooseFromMenu(*input, screen.topLeft() + QPoint(40, 40),
                                            QStringLiteral("Settings\u2026")))
            << "no Settings item";
    }
    static PlaybackTabBarController* settingsPanel() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* panel = dynamic_cast<PlaybackTabBarController*>(w)) {
                return panel;
            }
        }
        return nullptr;
    }
    // Settings asked for from the player of `screen`; whether they came up there.
    bool openSettingsOver(const QRect& screen) {
        askForSettingsOn(screen);
        return QTest::qWaitFor([&] { return settingsShownOver(screen); }, waitMilliseconds);
    }
    // The Settings panel is up, kept in front by the player of `screen`, and acts on it.
    bool settingsFollow(const QRect& screen) {
        PlaybackTabBarController* panel = settingsPanel();
        output::PlayerWindow* player = playerOn(screen);
        if (!panel || !player || !panel->isVisible()) {
            return false;
        }
        const auto id = static_cast<std::uint32_t>(panel->winId());
        return input->transientFor(id) == static_cast<std::uint32_t>(player->winId()) &&
               input->isMapped(id);
    }
    // The Settings panel is up on `screen`, in front, kept there by the player of that screen.
    bool settingsShownOver(const QRect& screen) {
        PlaybackTabBarController* panel = settingsPanel();
        output::PlayerWindow* player = playerOn(screen);
        if (!panel || !player || !panel->isVisible() || !panel->windowHandle() ||
            !panel->windowHandle()->isExposed()) {
            return false;
        }
        const auto id = static_cast<std::uint32_t>(panel->winId());
        return screen.contains(input->frameOf(id)) &&
               input->transientFor(id) == static_cast<std::uint32_t>(player->winId()) &&
               input->isMapped(id);
    }
    std::string describe(const QRect& screen) {
        PlaybackTabBarController* panel = settingsPanel();
        output::PlayerWindow* player = playerOn(screen);
        if (!panel || !player) {
            return std::string("panel ") + (panel ? "yes" : "none") + ", player " +
                   (player ? "yes" : "none");
        }
        const auto id = static_cast<std::uint32_t>(panel->winId());
        const QRect frame = input->frameOf(id);
        return "panel visible " + std::to_string(panel->isVisible()) + " frame " +
               std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " " +
               std::to_string(frame.width()) + "x" + std::to_string(frame.height()) +
               " transient for " + std::to_string(input->transientFor(id)) + " player " +
               std::to_string(player->winId()) + " mapped " + std::to_string(input->isMapped(id));
    }
    // Mutes, from the Settings panel's screen tab, the output it acts on.
    void muteFromSettings() {
        PlaybackTabBarController* panel = settingsPanel();
        ASSERT_NE(panel, nullptr);
        panel->setCurrentIndex(1);
        auto* options = dynamic_cast<PlaybackScreenOptionsViewController*>(panel->currentWidget());
        ASSERT_NE(options, nullptr);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return options->muteButton->isVisible(); }, waitMilliseconds));
        // Clicked in the panel itself: a window manager may be moving it as screens change.
        QTest::mouseClick(options->muteButton, Qt::LeftButton);
    }

    std::unique_ptr<testing::XInput> input;
    std::unique_ptr<testing::WindowManager> windowManager;
};

TEST_P(PanelsFollowTheScreen, AnOpenPanelAskedForFromAnotherScreenMovesThereAndActsOnItsOutput) {
    const int status = runProgram([&] {
        ASSERT_TRUE(QTest::qWaitFor([] { return allPlayersUp(); }, waitMilliseconds));
        output::PlaybackManager* left = managerOf(playerOn(rectOf(kLeft)));
        output::PlaybackManager* right = managerOf(playerOn(rectOf(kRight)));
        ASSERT_TRUE(openSettingsOver(rectOf(kLeft))) << describe(rectOf(kLeft));

        askForSettingsOn(rectOf(kRight));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return settingsShownOver(rectOf(kRight)); }, waitMilliseconds))
            << describe(rectOf(kRight));
        muteFromSettings();
        EXPECT_TRUE(QTest::qWaitFor([&] { return right->mute(); }, waitMilliseconds));
        EXPECT_FALSE(left->mute());
    });
    EXPECT_EQ(status, 0);
}

TEST_P(PanelsFollowTheScreen, SettingsOverAFullScreenPlayerBringThePointerToTheMiddleOfItsScreen) {
    const int status = runProgram([&] {
        ASSERT_TRUE(QTest::qWaitFor([] { return allPlayersUp(); }, waitMilliseconds));
        // The pointer is at the player's corner, where the click that gave it the keys was.
        ASSERT_TRUE(openSettingsOver(rectOf(kMiddle))) << describe(rectOf(kMiddle));
        EXPECT_TRUE(QTest::qWaitFor([&] { return input->pointer() == rectOf(kMiddle).center(); },
                                    waitMilliseconds))
            << input->pointer().x() << "," << input->pointer().y();
    });
    EXPECT_EQ(status, 0);
}

TEST_P(PanelsFollowTheScreen, AMinimisedPanelAskedForAgainComesBackInFront) {
    const int status = runProgram([&] {
        ASSERT_TRUE(QTest::qWaitFor([] { return allPlayersUp(); }, waitMilliseconds));
        ASSERT_TRUE(openSettingsOver(rectOf(kMiddle))) << describe(rectOf(kMiddle));
        PlaybackTabBarController* panel = settingsPanel();
        const auto id = static_cast<std::uint32_t>(panel->winId());
        if (GetParam()) {
            // Told by the window manager, not by Qt: the window manager minimises the player the
            // panel is kept in front of along with it, and the program may put the panel away
            // before Qt has read that it was minimised.
            ASSERT_TRUE(testing::minimiseByWindowManager(*input, id)) << describe(rectOf(kMiddle));
        } else {
            input->minimise(id);
        }

        // The output stays on its screen, whatever the window manager does with the panel's
        // group, so the keys of that screen's player still reach the program; they bring the
        // panel back.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                output::PlayerWindow* player = playerOn(rectOf(kMiddle));
                return player && input->isMapped(static_cast<std::uint32_t>(player->winId()));
            },
            waitMilliseconds));
        askForSettingsWithKeysOn(rectOf(kMiddle));
        const auto player = static_cast<std::uint32_t>(playerOn(rectOf(kMiddle))->winId());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return settingsShownOver(rectOf(kMiddle)) && !panel->isMinimized() &&
                       input->isAbove(id, player);
            },
            waitMilliseconds))
            << describe(rectOf(kMiddle));
    });
    EXPECT_EQ(status, 0);
}

TEST_P(PanelsFollowTheScreen, APanelWhosePlayerWentAwayFollowsTheWindowOfItsScreenOrCloses) {
    const int status = runProgram([&] {
        ASSERT_TRUE(QTest::qWaitFor([] { return allPlayersUp(); }, waitMilliseconds));
        // Unplugging the middle monitor closes the third output's window; the second output's
        // window moves to the right-hand screen, under the panel opened there.
        ASSERT_TRUE(openSettingsOver(rectOf(kRight))) << describe(rectOf(kRight));
        ASSERT_TRUE(xvfb.removeMonitor(kMiddle.name));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                output::PlayerWindow* player = playerOn(rectOf(kRight));
                return player && player->title() == "#2";
            },
            waitMilliseconds));
        // (A window manager may put it elsewhere as the screens change.)
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return settingsFollow(rectOf(kRight)); }, waitMilliseconds))
            << describe(rectOf(kRight));
        output::PlaybackManager* second = managerOf(playerOn(rectOf(kRight)));
        muteFromSettings();
        EXPECT_TRUE(QTest::qWaitFor([&] { return second->mute(); }, waitMilliseconds));

        // Unplugging the right-hand monitor leaves no window there: the panel closes.
        const QPointer<QWidget> panel(settingsPanel());
        ASSERT_TRUE(xvfb.removeMonitor(kRight.name));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !panel || !panel->isVisible(); }, waitMilliseconds));
    });
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, PanelsFollowTheScreen, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WindowManager" : "BareX";
                         });

}  // namespace
}  // namespace tolvane::app
