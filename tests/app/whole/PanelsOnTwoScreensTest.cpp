// The whole program on two monitors, used the way a person uses it: clicks and keys go in
// through the X server to the player window of one screen, and the panels this opens are
// looked at on the screen and in the outputs they change.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "WholeProgram.h"
#include "XInput.h"
#include "app/browser/MediaExplorerViewController.h"
#include "app/options/PlaybackScreenOptionsViewController.h"
#include "app/panels/AboutViewController.h"
#include "app/panels/PlaybackTabBarController.h"
#include "app/panels/URLPickerViewController.h"
#include "app/views/ToggleButton.h"
#include "model/CompositionState.h"
#include "state/GScreenState.h"
#include "wire/GQuorlin.h"
#include "wire/Message.h"

namespace tolvane::app {
namespace {

using output::testing::XvfbServer;
using testing::pictureOf;
using testing::waitMilliseconds;
namespace keys = testing::keys;

using testing::rectOf;

// The bounding box of the rows and columns in which at least `minPerRow` and `minPerColumn`
// pixels differ between two pictures of the same screen: a panel that came up changes whole
// rows and columns of its area, while text the outputs redraw meanwhile changes only a few
// pixels of each.
QRect changedArea(const QImage& before, const QImage& after, int minPerRow, int minPerColumn) {
    if (before.size() != after.size()) {
        return {};
    }
    std::vector<int> perRow(after.height()), perColumn(after.width());
    for (int y = 0; y < after.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(after.constScanLine(y));
        for (int x = 0; x < after.width(); ++x) {
            if (std::abs(qRed(a[x]) - qRed(b[x])) + std::abs(qGreen(a[x]) - qGreen(b[x])) +
                    std::abs(qBlue(a[x]) - qBlue(b[x])) >
                48) {
                ++perRow[y];
                ++perColumn[x];
            }
        }
    }
    const auto span = [](const std::vector<int>& counts, int least) -> std::pair<int, int> {
        const auto dense = [least](int count) { return count >= least; };
        const auto first = std::find_if(counts.begin(), counts.end(), dense);
        if (first == counts.end()) {
            return {0, -1};
        }
        const auto last = std::find_if(counts.rbegin(), counts.rend(), dense);
        return {static_cast<int>(first - counts.begin()),
                static_cast<int>(counts.rend() - last) - 1};
    };
    const auto [top, bottom] = span(perRow, minPerRow);
    const auto [left, right] = span(perColumn, minPerColumn);
    if (bottom < top || right < left) {
        return {};
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

bool isRed(const QColor& colour) {
    return colour.red() > 200 && colour.green() < 50 && colour.blue() < 50;
}

// A show of `count` black slides, at the first, as a controller sends it.
state::GScreenState showOfBlankSlides(int count) {
    model::CompositionState record;
    record.items.emplace();
    record.slide.emplace();
    for (int i = 1; i <= count; ++i) {
        const std::string id = "blank-" + std::to_string(i);
        model::LayerState blank;
        blank.kind = model::LayerKind::blank;
        model::SlideState slide;
        slide.name = id;
        slide.bases.emplace();
        slide.bases->insert("picture");
        slide.base.emplace();
        (*slide.base)["picture"] = blank;
        record.items->insert(model::ItemID::forSlide(id));
        (*record.slide)[id] = slide;
    }
    state::GScreenState state;
    state.compstate = std::move(record);
    state.slideNumber = 1;
    state.playing = true;
    return state;
}

class TwoScreens : public testing::WholeProgram {
  protected:
    TwoScreens() : WholeProgram(XvfbServer::twoMonitorScreen) {}

    void prepare() override {
        ASSERT_TRUE(xvfb.addMonitor(XvfbServer::leftMonitor()));
        if (rightMonitorAtLaunch) {
            ASSERT_TRUE(xvfb.addMonitor(XvfbServer::rightMonitor()));
        }
        input = std::make_unique<testing::XInput>(xvfb.displayName());
        ASSERT_EQ(input->error(), "");
    }

    static const QRect& left() {
        static const QRect rect = rectOf(XvfbServer::leftMonitor());
        return rect;
    }
    static const QRect& right() {
        static const QRect rect = rectOf(XvfbServer::rightMonitor());
        return rect;
    }

    static output::PlaybackManager* managerOn(const QRect& screen) {
        output::PlayerWindow* player = playerOn(screen);
        return player ? static_cast<output::PlaybackWindowContent*>(player->content())
                            ->controller()
                            .playbackManager()
                            .get()
                      : nullptr;
    }
    bool bothPlayersUp() const { return playerOn(left()) && playerOn(right()); }

    // Keys typed at the player window of `screen`, which has the keyboard as a window manager
    // would give it.
    void typeOn(const QRect& screen, std::initializer_list<std::uint32_t> keysyms) {
        output::PlayerWindow* player = playerOn(screen);
        ASSERT_NE(player, nullptr);
        input->focus(static_cast<std::uint32_t>(player->winId()));
        input->press(keysyms);
    }
    // A click on a widget's middle, where it is once the layouts pending have been done.
    void clickOn(QWidget& widget) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        input->click(widget.mapToGlobal(widget.rect().center()));
    }

    // The panel of that class on screen, once it is there.
    template <class Panel>
    static Panel* shownPanel() {
        Panel* panel = nullptr;
        // None when it never comes; the caller checks.
        (void)QTest::qWaitFor(
            [&] {
                for (QWidget* w : QApplication::allWidgets()) {
                    auto* candidate = dynamic_cast<Panel*>(w);
                    QWindow* window = candidate ? candidate->window()->windowHandle() : nullptr;
                    if (candidate && candidate->isVisible() && window && window->isExposed()) {
                        panel = candidate;
                        return true;
                    }
                }
                return false;
            },
            waitMilliseconds);
        return panel;
    }

    // The whole X screen as the server shows it.
    QImage screenshot(const char* name) const {
        const QString file = home.filePath(QString::fromUtf8(name) + ".png");
        if (xvfb.run({"/usr/bin/import", "-display", xvfb.displayName(), "-window", "root",
                      file.toStdString()}) != 0) {
            return {};
        }
        QImage shot(file);
        // Kept for a person to look at.
        QDir().mkpath(TOLVANE_APP_SNAPSHOTS);
        shot.save(QStringLiteral(TOLVANE_APP_SNAPSHOTS "/two-screens-%1.png").arg(name));
        return shot.convertToFormat(QImage::Format_RGB32);
    }

    // The screen once two pictures of it in a row agree.
    QImage steadyScreenshot(const char* name) const {
        QImage last = screenshot(name);
        // The last picture even when the screen never settles; the caller's checks then fail.
        (void)QTest::qWaitFor(
            [&] {
                QImage next = screenshot(name);
                const bool same = next == last;
                last = std::move(next);
                return same;
            },
            waitMilliseconds);
        return last;
    }

    // Waits until `screen` shows something new over `before` in an area the size of `panel`;
    // that area. The other monitor's output may change meanwhile, and is not looked at: a panel
    // put there leaves this screen unchanged. So may the output's text on this one.
    QRect panelOnScreen(const QImage& before, const QWidget& panel, const QRect& screen,
                        const char* name) const {
        QRect area;
        // The last area seen even when it never fits; the caller's checks then fail.
        (void)QTest::qWaitFor(
            [&] {
                area = changedArea(before.copy(screen), screenshot(name).copy(screen),
                                   panel.width() / 2, panel.height() / 2)
                           .translated(screen.topLeft());
                return std::abs(area.width() - panel.width()) <= 2 &&
                       std::abs(area.height() - panel.height()) <= 2;
            },
            waitMilliseconds);
        return area;
    }
    static int offCentre(const QRect& area, const QRect& screen) {
        return (area.center() - screen.center()).manhattanLength();
    }

    // A controller's state for the output of that local name, through the program's HTTP port.
    void sendState(const std::string& localName, const state::GScreenState& state) const {
        const auto message = wire::Message::stateUpdate({{localName, state}});
        const auto encoded =
            wire::GQuorlin::encodePayload(wire::payloadValue(message), wire::PayloadType::json);
        ASSERT_TRUE(encoded);
        httplib::Client client("127.0.0.1", settings.httpPort);
        const auto reply = client.Post("/Gquorlin/state-update",
                                       std::string(encoded->bytes.begin(), encoded->bytes.end()),
                                       "application/json");
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200) << reply->body;
    }

    bool rightMonitorAtLaunch = true;
    std::unique_ptr<testing::XInput> input;
};

TEST_F(TwoScreens, EachPanelOpenedFromTheSecondScreenIsCentredThereAndActsOnItsOutput) {
    const QString file = home.filePath("poster.png");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pictureOf(Qt::red));
    }
    const int status = runProgram([&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return bothPlayersUp(); }, waitMilliseconds));
        output::PlaybackManager* first = managerOn(left());
        output::PlaybackManager* second = managerOn(right());
        const QImage bare = steadyScreenshot("bare");
        ASSERT_FALSE(bare.isNull());

        // The settings: their own size and title, in the middle of the screen they were asked
        // for on.
        typeOn(right(), {keys::control, keys::comma});
        auto* settings = shownPanel<PlaybackTabBarController>();
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->size(), QSize(480, 390));
        EXPECT_EQ(settings->windowTitle(), "Settings");
        // Kept in front of that player by a window manager, even of a full-screen one.
        EXPECT_EQ(input->transientFor(static_cast<std::uint32_t>(settings->winId())),
                  static_cast<std::uint32_t>(playerOn(right())->winId()));
        QRect area = panelOnScreen(bare, *settings, right(), "settings");
        EXPECT_TRUE(right().contains(area)) << area.x() << "," << area.y();
        EXPECT_LE(offCentre(area, right()), 2) << area.x() << "," << area.y();

        // Its screen options change the second output, and show its values after a tab switch.
        input->click(settings->tabBar()->mapToGlobal(settings->tabBar()->tabRect(1).center()));
        auto* options = shownPanel<PlaybackScreenOptionsViewController>();
        ASSERT_NE(options, nullptr);
        clickOn(*options->muteButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return second->mute(); }, waitMilliseconds));
        EXPECT_FALSE(first->mute());
        input->click(settings->tabBar()->mapToGlobal(settings->tabBar()->tabRect(0).center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !options->isVisible(); }, waitMilliseconds));
        input->click(settings->tabBar()->mapToGlobal(settings->tabBar()->tabRect(1).center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return options->isVisible(); }, waitMilliseconds));
        EXPECT_TRUE(options->muteButton->isChecked());
        EXPECT_TRUE(options->muteButton->isEnabled());

        // Escape closes it; asked for again it comes back on the same screen; Ctrl+W closes it.
        const QPointer<QWidget> closing(settings);
        input->press({keys::escape});
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !closing || !closing->isVisible(); }, waitMilliseconds));
        typeOn(right(), {keys::control, keys::comma});
        settings = shownPanel<PlaybackTabBarController>();
        ASSERT_NE(settings, nullptr);
        EXPECT_TRUE(right().contains(settings->geometry()));

        // Pushed behind the players, it is raised when asked for again.
        const auto panelWindow = static_cast<std::uint32_t>(settings->winId());
        input->lower(panelWindow);
        ASSERT_NE(input->stackingOrder().back(), panelWindow);
        typeOn(right(), {keys::control, keys::comma});
        EXPECT_TRUE(QTest::qWaitFor([&] { return input->stackingOrder().back() == panelWindow; },
                                    waitMilliseconds));

        const QPointer<QWidget> closingAgain(settings);
        input->focus(panelWindow);
        input->press({keys::control, keys::w});
        EXPECT_TRUE(QTest::qWaitFor([&] { return !closingAgain || !closingAgain->isVisible(); },
                                    waitMilliseconds));

        // The media browser, and the URL sheet over it: what is chosen plays on the second
        // output only.
        typeOn(right(), {keys::control, keys::o});
        auto* browser = shownPanel<MediaExplorerViewController>();
        ASSERT_NE(browser, nullptr);
        area = panelOnScreen(bare, *browser, right(), "browser");
        EXPECT_TRUE(right().contains(area)) << area.x() << "," << area.y();
        EXPECT_LE(offCentre(area, right()), 2) << area.x() << "," << area.y();
        clickOn(*browser->openURLButton);
        auto* picker = shownPanel<URLPickerViewController>();
        ASSERT_NE(picker, nullptr);
        EXPECT_LE((picker->geometry().center() - browser->geometry().center()).manhattanLength(), 2)
            << picker->x() << "," << picker->y() << " over " << browser->x() << "," << browser->y();
        QTest::keyClicks(picker->urlField, QUrl::fromLocalFile(file).toString());
        clickOn(*picker->openButton);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto& slides = second->composition()->slides();
                return slides.size() == 1 && second->currentSlideNumber() == 1;
            },
            waitMilliseconds));
        EXPECT_TRUE(first->composition()->slides().empty());
        QImage shown;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                shown = screenshot("chosen");
                return isRed(shown.pixelColor(right().center()));
            },
            waitMilliseconds));
        EXPECT_FALSE(isRed(shown.pixelColor(left().center())));

        // About, in the middle of the second screen too.
        const QImage withPicture = steadyScreenshot("before-about");
        typeOn(right(), {keys::f1});
        auto* about = shownPanel<AboutViewController>();
        ASSERT_NE(about, nullptr);
        area = panelOnScreen(withPicture, *about, right(), "about");
        EXPECT_TRUE(right().contains(area)) << area.x() << "," << area.y();
        EXPECT_LE(offCentre(area, right()), 2) << area.x() << "," << area.y();
        about->close();
    });
    EXPECT_EQ(status, 0);
}

class ScreenPluggedInLater : public TwoScreens {
  protected:
    ScreenPluggedInLater() { rightMonitorAtLaunch = false; }
};

TEST_F(ScreenPluggedInLater, HasTheMenuAndTheShortcutsOfTheFirst) {
    const int status = runProgram([&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return playerOn(left()); }, waitMilliseconds));
        ASSERT_TRUE(xvfb.addMonitor(XvfbServer::rightMonitor()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return bothPlayersUp(); }, waitMilliseconds));

        input->click(right().center(), 3);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu && menu->isVisible() && right().contains(menu->geometry().topLeft());
            },
            waitMilliseconds));
        input->press({keys::escape});
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !QApplication::activePopupWidget(); }, waitMilliseconds));

        typeOn(right(), {keys::control, keys::comma});
        auto* settings = shownPanel<PlaybackTabBarController>();
        ASSERT_NE(settings, nullptr);
        EXPECT_TRUE(right().contains(settings->geometry()));
    });
    EXPECT_EQ(status, 0);
}

TEST_F(TwoScreens, AClickOnAPlayerGoesToTheNextSlideOfItsOutputAndWrapsAround) {
    const int status = runProgram([&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return bothPlayersUp(); }, waitMilliseconds));
        output::PlaybackManager* first = managerOn(left());
        output::PlaybackManager* second = managerOn(right());
        sendState("Mac", showOfBlankSlides(2));
        sendState("Mac#2", showOfBlankSlides(2));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return first->composition()->slides().size() == 2 &&
                       second->composition()->slides().size() == 2 &&
                       second->currentSlideNumber() == 1;
            },
            waitMilliseconds));

        input->click(right().center());
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return second->currentSlideNumber() == 2; }, waitMilliseconds));
        input->click(right().center());
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return second->currentSlideNumber() == 1; }, waitMilliseconds));
        EXPECT_EQ(first->currentSlideNumber(), 1);
    });
    EXPECT_EQ(status, 0);
}

TEST_F(TwoScreens, AControllersStateStopsTheResumeCountdownOfItsOutput) {
    // A first run leaves both outputs' states stored, as a controller set them.
    int status = runProgram([&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return bothPlayersUp(); }, waitMilliseconds));
        sendState("Mac", showOfBlankSlides(3));
        sendState("Mac#2", showOfBlankSlides(3));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return managerOn(left())->composition()->slides().size() == 3 &&
                       managerOn(right())->composition()->slides().size() == 3;
            },
            waitMilliseconds));
    });
    ASSERT_EQ(status, 0);

    // Started again, both count down to resume. A controller's state for the second output
    // ends its countdown there, at once: nothing stored is played over what the controller
    // asked for.
    status = runProgram([&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return bothPlayersUp(); }, waitMilliseconds));
        output::PlayerWindow* player = playerOn(right());
        const output::ResumeCountdown& countdown =
            static_cast<output::PlaybackWindowContent*>(player->content())->controller().resume();
        sendState("Mac#2", showOfBlankSlides(2));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return managerOn(right())->composition()->slides().size() == 2; },
                            waitMilliseconds));
        EXPECT_FALSE(countdown.resumeDate());
        EXPECT_FALSE(countdown.resumeCounter());
        EXPECT_TRUE(countdown.view().isHidden());
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tolvane::app
