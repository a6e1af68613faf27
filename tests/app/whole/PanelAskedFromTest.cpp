// With two players and the keyboard on one, a panel asked for from the other, by its context
// menu or by a key sent to that window, serves the player it was asked from, not the one with
// the keyboard.
#include <gtest/gtest.h>

#include <QMenu>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <memory>
#include <utility>

#include "WholeProgram.h"
#include "XInput.h"
#include "app/panels/PlaybackTabBarController.h"

namespace tolvane::app {
namespace {

using output::testing::XvfbServer;
using testing::rectOf;
using testing::waitMilliseconds;

class PanelAskedFrom : public testing::WholeProgram {
  protected:
    PanelAskedFrom() : WholeProgram(XvfbServer::twoMonitorScreen) {}

    void prepare() override {
        ASSERT_TRUE(xvfb.setUpTwoMonitors());
        input = std::make_unique<testing::XInput>(xvfb.displayName());
        ASSERT_EQ(input->error(), "");
    }

    // Gives `player` the keyboard and waits until it holds it.
    void focus(output::PlayerWindow& player) {
        input->focus(static_cast<std::uint32_t>(player.winId()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return player.isActive(); }, waitMilliseconds));
    }

    // "Settings…" chosen from the context menu of a right click on `player`.
    void chooseSettingsFromTheMenuOf(const output::PlayerWindow& player) {
        input->click(player.geometry().topLeft() + QPoint(40, 40), 3);
        QMenu* menu = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu && menu->windowHandle() && menu->windowHandle()->isExposed();
            },
            waitMilliseconds));
        const auto actions = menu->actions();
        const auto settings = std::find_if(actions.begin(), actions.end(), [](QAction* action) {
            return action->text() == QStringLiteral("Settings\u2026");
        });
        ASSERT_NE(settings, actions.end()) << "no Settings item";
        input->click(menu->mapToGlobal(menu->actionGeometry(*settings).center()));
    }

    // The Settings once shown: kept in front of `player` by a window manager and put on its
    // screen. Closed afterwards, so the next request opens them afresh.
    void expectSettingsServe(const output::PlayerWindow& player) {
        PlaybackTabBarController* panel = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                panel = shown<PlaybackTabBarController>();
                return panel && panel->windowHandle() && panel->windowHandle()->isExposed();
            },
            waitMilliseconds));
        EXPECT_EQ(input->transientFor(static_cast<std::uint32_t>(panel->winId())),
                  static_cast<std::uint32_t>(player.winId()));
        EXPECT_TRUE(player.geometry().contains(panel->geometry()))
            << panel->x() << "," << panel->y();
        const QPointer<QWidget> closing(panel);
        panel->close();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !closing || !closing->isVisible(); }, waitMilliseconds));
    }

    std::unique_ptr<testing::XInput> input;
};

TEST_F(PanelAskedFrom, ServesThePlayerItWasAskedFromNotTheOneWithTheKeyboard) {
    const int status = runProgram([&] {
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                return playerOn(rectOf(XvfbServer::leftMonitor())) &&
                       playerOn(rectOf(XvfbServer::rightMonitor()));
            },
            waitMilliseconds));
        output::PlayerWindow& left = *playerOn(rectOf(XvfbServer::leftMonitor()));
        output::PlayerWindow& right = *playerOn(rectOf(XvfbServer::rightMonitor()));
        // Each way round, so that neither the first player nor the last one asked from can
        // pass for the one asked from now.
        const std::pair<output::PlayerWindow*, output::PlayerWindow*> rounds[] = {
            {&left, &right}, {&right, &left}, {&left, &right}};
        for (const auto& [withKeyboard, askedFrom] : rounds) {
            SCOPED_TRACE(askedFrom->title().toStdString());
            focus(*withKeyboard);
            chooseSettingsFromTheMenuOf(*askedFrom);
            expectSettingsServe(*askedFrom);

            // A key sent to the other window, as a remote keyboard or a tool does, while the
            // keyboard stays where it is.
            focus(*withKeyboard);
            QTest::keyClick(askedFrom, Qt::Key_Comma, Qt::ControlModifier);
            expectSettingsServe(*askedFrom);
        }
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tolvane::app
