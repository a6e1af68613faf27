// Which player window a panel belongs to when the keyboard is in another panel: the player the
// menu or a shortcut was last used from, not the first player and not the panel.
#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

#include "WholeProgram.h"
#include "XInput.h"
#include "app/browser/MediaExplorerViewController.h"
#include "app/panels/PlaybackTabBarController.h"

namespace tolvane::app {
namespace {

using output::testing::XvfbServer;
using testing::waitMilliseconds;
namespace keys = testing::keys;

class PanelOwner : public testing::WholeProgram {
  protected:
    PanelOwner() : WholeProgram(XvfbServer::twoMonitorScreen) {}

    void prepare() override {
        ASSERT_TRUE(xvfb.addMonitor(XvfbServer::leftMonitor()));
        ASSERT_TRUE(xvfb.addMonitor(XvfbServer::rightMonitor()));
        input = std::make_unique<testing::XInput>(xvfb.displayName());
        ASSERT_EQ(input->error(), "");
    }

    // The exposed player window at the monitor's place.
    static output::PlayerWindow* playerAt(const XvfbServer::Monitor& m) {
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            auto* player = dynamic_cast<output::PlayerWindow*>(w);
            if (player && player->isExposed() &&
                player->geometry() == QRect(m.x, m.y, m.width, m.height)) {
                return player;
            }
        }
        return nullptr;
    }

    template <class Panel>
    static Panel* panelOnceShown() {
        Panel* panel = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                panel = shown<Panel>();
                return panel && panel->window()->windowHandle() &&
                       panel->window()->windowHandle()->isExposed();
            },
            waitMilliseconds);
        return panel;
    }

    std::uint32_t ownerOf(QWidget& panel) {
        return input->transientFor(static_cast<std::uint32_t>(panel.window()->winId()));
    }

    std::unique_ptr<testing::XInput> input;
};

TEST_F(PanelOwner, APanelOpenedFromAnotherPanelBelongsToThePlayerTheFirstWasOpenedFrom) {
    const int status = runProgram([&] {
        const XvfbServer::Monitor monitors[] = {XvfbServer::leftMonitor(),
                                                XvfbServer::rightMonitor()};
        ASSERT_TRUE(QTest::qWaitFor([&] { return playerAt(monitors[0]) && playerAt(monitors[1]); },
                                    waitMilliseconds));
        // From each screen in turn, so that neither the first player nor the focused panel can
        // pass for the one asked from.
        for (const auto& monitor : monitors) {
            SCOPED_TRACE(monitor.x);
            output::PlayerWindow* player = playerAt(monitor);
            const auto playerId = static_cast<std::uint32_t>(player->winId());
            input->focus(playerId);
            input->press({keys::control, keys::comma});
            auto* settings = panelOnceShown<PlaybackTabBarController>();
            ASSERT_NE(settings, nullptr);
            EXPECT_EQ(ownerOf(*settings), playerId);

            // The keyboard is in the settings now; the media browser asked for there is for the
            // same player.
            input->focus(static_cast<std::uint32_t>(settings->winId()));
            input->press({keys::control, keys::o});
            auto* browser = panelOnceShown<MediaExplorerViewController>();
            ASSERT_NE(browser, nullptr);
            EXPECT_EQ(ownerOf(*browser), playerId);

            for (QWidget* panel :
                 {static_cast<QWidget*>(browser), static_cast<QWidget*>(settings)}) {
                const QPointer<QWidget> closing(panel);
                panel->window()->close();
                ASSERT_TRUE(QTest::qWaitFor([&] { return !closing || !closing->isVisible(); },
                                            waitMilliseconds));
            }
        }
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tolvane::app
