// The whole program in this process, on a private X server: the panels reached from a player
// window's keys, acting on the real outputs and the real remote control.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <thread>

#include "WholeProgram.h"
#include "XInput.h"
#include "app/PlayerApplication.h"
#include "app/browser/MediaExplorerViewController.h"
#include "app/options/LocalSettings.h"
#include "app/options/PlaybackScreenOptionsViewController.h"
#include "app/panels/AboutViewController.h"
#include "app/panels/MoreViewController.h"
#include "app/panels/PlaybackTabBarController.h"
#include "app/panels/URLPickerViewController.h"
#include "app/startup/Website.h"
#include "app/views/ToggleButton.h"
#include "base/Log.h"
#include "base/UserDefaults.h"
#include "model/Composition.h"
#include "model/Layer.h"
#include "model/OrientationOptions.h"
#include "model/Slide.h"
#include "output/XvfbServer.h"
#include "output/manager/PlaybackManager.h"
#include "output/view/PlaybackWindowContent.h"
#include "output/window/PlayerWindow.h"
#include "playback/PlaybackEnvironment.h"
#include "state/GSubInfo.h"
#include "wire/Datagram.h"
#include "wire/GQuorlin.h"
#include "wire/Message.h"

namespace tolvane::app {
namespace {

using testing::pictureOf;
using testing::waitMilliseconds;
using testing::WholeProgram;

// Whether some socket holds the UDP port (the node's socket).
bool udpPortHeld(std::uint16_t port) {
    // Probes by binding a fresh UDP socket to the port on loopback. A failed bind means some other
    // socket already holds the port. A successful bind is released by the close right after, so
    // the probe never keeps the port itself.
    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The result is true exactly when bind returns nonzero, that is, when the address is already
    // in use.
    const bool held = ::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    ::close(udp);
    return held;
}

// Answers whether a TCP connection to the port on loopback completes within two seconds. Only the
// handshake is tried and no HTTP request is sent, so any listener on that port counts as
// answering.
bool httpAnswers(std::uint16_t port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(2000);
}

// Serves one picture on loopback, as a web server would.
class PictureServer {
  public:
    explicit PictureServer(QByteArray png) : png_(std::move(png)) {
        server_.Get("/poster.png", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(png_.toStdString(), "image/png");
        });
        // bind_to_any_port returns the chosen port, which url() builds on, so the address is known
        // before the constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    // stop() makes the listen loop return so join() can finish. Joining first would wait on a loop
    // that never ends.
    ~PictureServer() {
        server_.stop();
        thread_.join();
    }
    // The only routed path. Any other path on the same port gets no picture, which the
    // missing-medium test relies on.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/poster.png").arg(port_); }

  private:
    // The picture bytes, sent unchanged on every request as image/png.
    QByteArray png_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(WholeProgram, AFileAURLOrALiveSourceChosenInTheBrowserPlaysAtOnceAsTheOnlySlide) {
    // The space in the name makes the later comparison depend on the path surviving its trip into
    // a URL and back through toLocalFile.
    const QString file = home.filePath("red poster.png");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pictureOf(Qt::red));
    }
    // Green for the URL case, so it can be told apart on screen from the red file that plays
    // before it.
    PictureServer web(pictureOf(Qt::green));

    // The lambda runs inside the launched program. The returned status is the program's exit
    // status and must be zero after it quits.
    const int status = runProgram([&] {
        pressOnPlayer(Qt::Key_O, Qt::ControlModifier);
        auto* browser = shown<MediaExplorerViewController>();
        ASSERT_NE(browser, nullptr);

        // A file from the open panel.
        QTest::mouseClick(browser->openFileButton, Qt::LeftButton);
        // The open panel is found among the browser's children, pointed at the home directory and
        // accepted directly, as if the user had picked the file.
        auto* openPanel = browser->findChild<QFileDialog*>();
        ASSERT_NE(openPanel, nullptr);
        openPanel->setDirectory(home.path());
        openPanel->selectFile(file);
        static_cast<QDialog*>(openPanel)->accept();
        // Choosing closes the browser at once. Loading and drawing are asynchronous, so they are
        // polled for below.
        EXPECT_FALSE(browser->isVisible());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The model and the screen must agree. The medium is kept as a URL string, so it
                // is turned back into a local path to compare with the written file.
                const auto medium = onlySlidesMedium(model::LayerKind::imageFile);
                return medium && QUrl(QString::fromStdString(*medium)).toLocalFile() == file &&
                       screenShows(Qt::red);
            },
            waitMilliseconds))
            << "centre " << screenCentre().name().toStdString();

        // A URL typed into the picker.
        pressOnPlayer(Qt::Key_O, Qt::ControlModifier);
        browser = shown<MediaExplorerViewController>();
        ASSERT_NE(browser, nullptr);
        QTest::mouseClick(browser->openURLButton, Qt::LeftButton);
        auto* picker = shown<URLPickerViewController>();
        ASSERT_NE(picker, nullptr);
        QTest::keyClicks(picker->urlField, web.url());
        QTest::mouseClick(picker->openButton, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // A web medium is kept as the typed URL itself and is compared as a plain string.
                return onlySlidesMedium(model::LayerKind::imageFile) == web.url().toStdString() &&
                       screenShows(Qt::green);
            },
            waitMilliseconds))
            << "centre " << screenCentre().name().toStdString();

        // A live source: there is none on this machine to pick from the list, so the choice is
        // made as its row makes it; the source's pictures are not this test's concern (it
        // is not found, so nothing is drawn).
        pressOnPlayer(Qt::Key_O, Qt::ControlModifier);
        browser = shown<MediaExplorerViewController>();
        ASSERT_NE(browser, nullptr);
        browser->openNDISource("STUDIO (Camera 1)");
        EXPECT_FALSE(browser->isVisible());
        // Only the kind of the single slide is checked, since a source that is not found draws
        // nothing.
        EXPECT_TRUE(QTest::qWaitFor([&] { return onlySlidePlays(model::LayerKind::videoNDI); },
                                    waitMilliseconds))
            << describeShow();
    });
    EXPECT_EQ(status, 0);
}

TEST_F(WholeProgram, SwitchingRemoteControlOffAndOnClosesAndReopensTheNodeAndTheHTTPServer) {
    // Both halves must hold at once: the HTTP server accepts TCP on its port, and the node's UDP
    // socket holds the control port.
    const auto listening = [&] {
        return httpAnswers(settings.httpPort) && udpPortHeld(settings.controlPort);
    };
    // Both must be gone. A state where only one of the two has closed keeps this false.
    const auto closed = [&] {
        return !httpAnswers(settings.httpPort) && !udpPortHeld(settings.controlPort);
    };
    const int status = runProgram([&] {
        // Remote control starts switched on, so both ports are open before the switch is touched.
        ASSERT_TRUE(QTest::qWaitFor(listening, waitMilliseconds));

        auto* panel = openSettingsTab();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(panel->remoteControlEnabledButton->on());

        // Each click flips the switch. Its state changes at once, while the sockets close or open
        // later, which is why they are waited for.
        QTest::mouseClick(panel->remoteControlEnabledButton, Qt::LeftButton);
        EXPECT_FALSE(panel->remoteControlEnabledButton->on());
        EXPECT_TRUE(QTest::qWaitFor(closed, waitMilliseconds));

        QTest::mouseClick(panel->remoteControlEnabledButton, Qt::LeftButton);
        EXPECT_TRUE(panel->remoteControlEnabledButton->on());
        EXPECT_TRUE(QTest::qWaitFor(listening, waitMilliseconds));
    });
    EXPECT_EQ(status, 0);
}

TEST_F(WholeProgram, ScreenOptionsChangeTheLiveOutputAndAreStoredForTheNextLaunch) {
    const QString file = home.filePath("poster.png");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pictureOf(Qt::red));
    }
    // Plays the red poster through the browser's URL entry and waits until it is the only slide
    // and on screen. Both runs use it, so the second launch starts from the same choice.
    const auto play = [&] {
        pressOnPlayer(Qt::Key_O, Qt::ControlModifier);
        auto* browser = shown<MediaExplorerViewController>();
        ASSERT_NE(browser, nullptr);
        browser->openURLString(QUrl::fromLocalFile(file).toString());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return onlySlidePlays(model::LayerKind::imageFile) && screenShows(Qt::red); },
            waitMilliseconds));
    };
    // Looked up on each call, so it follows whatever composition the manager holds at that moment.
    const auto liveLayer = [] {
        return manager().composition()->slides().front()->baseLayer(std::nullopt);
    };
    // Ctrl+Comma shows the tab bar, and index 1 is the screen options tab. The result is null when
    // the panel did not come up, which callers assert on.
    const auto openScreenOptions = [] {
        pressOnPlayer(Qt::Key_Comma, Qt::ControlModifier);
        auto* tabs = shown<PlaybackTabBarController>();
        EXPECT_NE(tabs, nullptr);
        if (tabs) {
            tabs->setCurrentIndex(1);
        }
        return shown<PlaybackScreenOptionsViewController>();
    };

    // Recorded in the first run and read after it, because the test does not fix the loop default.
    // It only checks that the value flipped and stayed flipped.
    bool loopedAtFirst = false;
    model::ImageOrientation changedOrientation{};
    int status = runProgram([&] {
        play();
        loopedAtFirst = liveLayer()->loops();
        ASSERT_FALSE(manager().mute());
        ASSERT_EQ(manager().playerInfo().orientation, model::ImageOrientation::up);
        ASSERT_EQ(manager().playerInfo().fillMode, model::FillMode::aspectFit);
        auto* options = openScreenOptions();
        ASSERT_NE(options, nullptr);
        ASSERT_TRUE(options->loopButton->isEnabled());

        QTest::mouseClick(options->loopButton, Qt::LeftButton);
        QTest::mouseClick(options->muteButton, Qt::LeftButton);
        QTest::mouseClick(options->horizontalMirrorButton, Qt::LeftButton);
        QTest::mouseClick(options->rotateRightButton, Qt::LeftButton);
        // The menu's rows follow the FillMode enum's values. setCurrentIndex does not emit
        // activated, so it is emitted by hand as a user's choice would.
        options->scalePopupMenu->setCurrentIndex(static_cast<int>(model::FillMode::aspectFill));
        emit options->scalePopupMenu->activated(options->scalePopupMenu->currentIndex());

        // The loop change reaches the live layer asynchronously, so it is waited for. The other
        // values are read directly from the manager.
        EXPECT_TRUE(QTest::qWaitFor([&] { return liveLayer()->loops() != loopedAtFirst; }));
        EXPECT_TRUE(manager().mute());
        // Kept for the second run and for checking the stored integer, because only its difference
        // from up is asserted here.
        changedOrientation = manager().playerInfo().orientation;
        EXPECT_NE(changedOrientation, model::ImageOrientation::up);
        EXPECT_EQ(manager().playerInfo().fillMode, model::FillMode::aspectFill);
        EXPECT_TRUE(options->horizontalMirrorButton->isChecked());
        EXPECT_TRUE(options->rotateRightButton->isChecked());
        options->window()->close();
    });
    ASSERT_EQ(status, 0);

    // The values are in the stored file, as the next launch reads it.
    const auto stored = storedDefaults();
    // The stored file is read between the two launches, while no program runs, as the next launch
    // would find it.
    EXPECT_EQ(stored->boolForKey(kLocalLoopKey), !loopedAtFirst);
    EXPECT_TRUE(stored->boolForKey(kLocalMuteKey));
    // Orientation is stored as an options integer rather than a final orientation. Applying it to
    // up must give back what the first run showed.
    EXPECT_EQ(
        model::applying(model::ImageOrientation::up,
                        model::OrientationOptions{stored->integerForKey(kLocalOrientationKey)}),
        changedOrientation);
    EXPECT_EQ(storedLocalFillMode(*stored), model::FillMode::aspectFill);

    // The next run plays the next choice with them.
    status = runProgram([&] {
        // A second launch with the same home. The stored values must be in force before anything
        // is changed, and the panel's controls must show them as chosen.
        play();
        EXPECT_EQ(liveLayer()->loops(), !loopedAtFirst);
        EXPECT_TRUE(manager().mute());
        EXPECT_EQ(manager().playerInfo().orientation, changedOrientation);
        EXPECT_EQ(manager().playerInfo().fillMode, model::FillMode::aspectFill);
        auto* options = openScreenOptions();
        ASSERT_NE(options, nullptr);
        EXPECT_TRUE(options->muteButton->isChecked());
        EXPECT_TRUE(options->horizontalMirrorButton->isChecked());
        EXPECT_TRUE(options->rotateRightButton->isChecked());
        EXPECT_EQ(options->scalePopupMenu->currentIndex(),
                  static_cast<int>(model::FillMode::aspectFill));
    });
    EXPECT_EQ(status, 0);
}

TEST_F(WholeProgram, LocalSettingsOfTheWrongTypeReadAsTheCleanDefaults) {
    // Each key holds a value of a type the local settings do not expect: a list, a string, raw
    // data and a string. The launch must ignore them and fall back to the defaults.
    writeDefaultsFile(
        "localMute=@List(\"on\")\n"
        "localOrientation=\"sideways\"\n"
        "localResizingMode=@Data(00ff)\n"
        "localProximityBlackout=\"\\x00\"\n");
    const QString file = home.filePath("poster.png");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pictureOf(Qt::blue));
    }
    const int status = runProgram([&] {
        pressOnPlayer(Qt::Key_O, Qt::ControlModifier);
        auto* browser = shown<MediaExplorerViewController>();
        ASSERT_NE(browser, nullptr);
        browser->openURLString(QUrl::fromLocalFile(file).toString());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return onlySlidePlays(model::LayerKind::imageFile) && screenShows(Qt::blue); },
            waitMilliseconds));
        // The defaults: sound on, upright, aspect fit.
        EXPECT_FALSE(manager().mute());
        EXPECT_EQ(manager().playerInfo().orientation, model::ImageOrientation::up);
        EXPECT_EQ(manager().playerInfo().fillMode, model::FillMode::aspectFit);
    });
    EXPECT_EQ(status, 0);
}

TEST_F(WholeProgram, PortsHeldByAnotherProgramLeaveThePlayerRunningAndAreTriedAgainWhenSwitched) {
    // Another program holds the control port (UDP) and the HTTP port (TCP) on every address.
    const int heldUdp = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The same port numbers the program is configured with, bound on every IPv4 address so the
    // program's own attempts fail.
    address.sin_port = htons(settings.controlPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(heldUdp, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Held through a pointer so reset() can free the HTTP port in the middle of the run.
    auto heldTcp = std::make_unique<QTcpServer>();
    ASSERT_TRUE(heldTcp->listen(QHostAddress::AnyIPv4, settings.httpPort));
    const QString file = home.filePath("poster.png");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pictureOf(Qt::red));
    }
    // The exact texts the program writes for each failure. Both the log and the screen are
    // searched for them as substrings.
    const std::string udpFailure =
        "Failed opening port " + std::to_string(settings.controlPort) + " (UDP, IPv4)";
    const std::string tcpFailure =
        "Failed opening port " + std::to_string(settings.httpPort) + " (TCP, IPv4)";
    // Captures error lines for the whole test, including the program's attempts at start-up.
    base::ScopedLogCapture log;
    // Error-log lines naming `text`: every attempt at the ports writes its own.
    const auto logged = [&log](const std::string& text) {
        // Counts matching lines rather than testing for one, so a later retry can be told apart by
        // a higher count.
        int count = 0;
        for (const std::string& line : log.errors()) {
            count += line.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    };
    // The options hint text on the front output's waiting screen, where the failures are reported.
    const auto hint = [] { return front()->controller().overlays().optionsHint(); };
    const auto says = [&](const std::string& text) {
        return hint().find(text) != std::string::npos;
    };

    const int status = runProgram([&] {
        // The waiting screen and the log say why nobody can control this player.
        EXPECT_TRUE(says("Remote control unavailable:\n" + tcpFailure)) << hint();
        // Above, the heading must be followed at once by the TCP failure. The UDP failure and the
        // plain options hint must also appear somewhere in the same text.
        EXPECT_TRUE(says(udpFailure)) << hint();
        EXPECT_TRUE(says(std::string(output::kOptionsHint))) << hint();
        // At least one line each, not exactly one, since every attempt logs its own.
        EXPECT_GE(logged(tcpFailure), 1);
        EXPECT_GE(logged(udpFailure), 1);

        // A medium played by hand still plays.
        pressOnPlayer(Qt::Key_O, Qt::ControlModifier);
        auto* browser = shown<MediaExplorerViewController>();
        ASSERT_NE(browser, nullptr);
        browser->openURLString(QUrl::fromLocalFile(file).toString());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return onlySlidePlays(model::LayerKind::imageFile) && screenShows(Qt::red); },
            waitMilliseconds));

        // Switched off, nothing is missing; switched on while the ports are still held, they
        // are tried again and the screen says so again.
        auto* panel = openSettingsTab();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(panel->remoteControlEnabledButton->on());
        QTest::mouseClick(panel->remoteControlEnabledButton, Qt::LeftButton);
        // Switched off, the failure lines drop away and the hint is exactly the plain options
        // hint.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return hint() == output::kOptionsHint; }, waitMilliseconds))
            << hint();
        // The count before switching on again, so the wait can tell a new attempt from the earlier
        // ones.
        const int tcpAttempts = logged(tcpFailure);
        QTest::mouseClick(panel->remoteControlEnabledButton, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return logged(tcpFailure) > tcpAttempts && says(tcpFailure); }, waitMilliseconds))
            << hint();

        // The HTTP port comes free: the next switching on opens it, and only the control
        // port's failure is left on the screen.
        heldTcp.reset();
        // With the TCP server gone, the panel is switched off and then on again, since the ports
        // are tried afresh on switching on.
        QTest::mouseClick(panel->remoteControlEnabledButton, Qt::LeftButton);
        QTest::mouseClick(panel->remoteControlEnabledButton, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return httpAnswers(settings.httpPort) && says(udpFailure) && !says(tcpFailure); },
            waitMilliseconds))
            << hint();

        // Both free: remote control runs whole, and the waiting screen has only its hint.
        ::close(heldUdp);
        // With the held UDP socket closed, udpPortHeld below can only be true because the
        // program's node now holds the port.
        QTest::mouseClick(panel->remoteControlEnabledButton, Qt::LeftButton);
        QTest::mouseClick(panel->remoteControlEnabledButton, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return httpAnswers(settings.httpPort) && udpPortHeld(settings.controlPort) &&
                       hint() == output::kOptionsHint;
            },
            waitMilliseconds))
            << hint();
        // Switching remote control off and on four times must not stop the slide played by hand.
        EXPECT_TRUE(onlySlidePlays(model::LayerKind::imageFile)) << "the medium stopped";
    });
    EXPECT_EQ(status, 0);
}

// Sends a controller's message to the node's port on loopback.
void sendToNode(const wire::Message& message, std::uint16_t port) {
    // Encodes the message's payload as JSON, then frames it with the message kind's wire name and
    // the encoding's format into one datagram.
    const auto encoded =
        wire::GQuorlin::encodePayload(wire::payloadValue(message), wire::PayloadType::json);
    // If encoding fails, the assertion returns from this void helper before anything is sent.
    ASSERT_TRUE(encoded);
    const auto datagram =
        wire::makeDatagram(wire::wireName(message.kind()), encoded->format, encoded->bytes);
    // A throwaway socket sends the one datagram to loopback. No reply is read, so delivery shows
    // only through the caller's waits.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in node{};
    node.sin_family = AF_INET;
    node.sin_port = htons(port);
    node.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&node),
             sizeof node);
    ::close(fd);
}

// The pixels of the screen inside `area` (fractions of the screen) that `wanted` accepts.
int pixelsIn(const QRectF& area, const std::function<bool(QColor)>& wanted) {
    // Window id 0 grabs the whole primary screen, so anything in front of the output is counted as
    // well.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    // A failed grab counts as zero pixels.
    if (shot.isNull()) {
        return 0;
    }
    // Fractions are scaled and truncated to whole pixels. On a 1280 by 1024 screen, the area (0,
    // 0, 0.5, 0.12) becomes a 640 by 122 box, so x runs 0 to 639 and y runs 0 to 121, both ends
    // included by the loops below.
    const QRect box(static_cast<int>(area.left() * shot.width()),
                    static_cast<int>(area.top() * shot.height()),
                    static_cast<int>(area.width() * shot.width()),
                    static_cast<int>(area.height() * shot.height()));
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            // The predicate's bool adds 0 or 1.
            count += wanted(shot.pixelColor(x, y));
        }
    }
    return count;
}
// All three channels must be above 160. (200, 200, 200) counts, while (200, 200, 100) does not.
bool isBright(QColor c) {
    return c.red() > 160 && c.green() > 160 && c.blue() > 160;
}
// Red and green must be above 160 and blue below 90. (255, 255, 0) counts, while white does not
// because its blue is too high.
bool isYellow(QColor c) {
    return c.red() > 160 && c.green() > 160 && c.blue() < 90;
}
// Red must exceed 160 and lead both other channels by more than 40. (200, 100, 100) counts, while
// (200, 170, 100) does not, since its green is only 30 below red.
bool isReddish(QColor c) {
    return c.red() > 160 && c.green() < c.red() - 40 && c.blue() < c.red() - 40;
}

TEST_F(WholeProgram, DiagnosticsFromTheDefaultsFileOrTheControllerShowOnTheOutput) {
    // The user's defaults switch on the overlay itself plus the state, track, refresh and
    // layout-box items before launch.
    writeDefaultsFile(
        "ShowDiagnosticOverlay=true\n"
        "ShowDiagnosticPlaybackState=true\n"
        "ShowDiagnosticCurrentTrack=true\n"
        "ShowDiagnosticVSyncRefresh=true\n"
        "ShowDiagnosticLayoutBoxes=true\n");
    // The diagnostics' place at the top left; the canvas box is looked for anywhere.
    const QRectF textArea(0, 0, 0.5, 0.12);
    const QRectF wholeScreen(0, 0, 1, 1);
    const int status = runProgram([&] {
        auto& overlays = front()->controller().overlays();
        // A canvas laid out in a box, as a controller's screen state sets it, has a box to show.
        state::PlayerInfo boxed = manager().playerInfo();
        boxed.layout = state::CanvasLayout::marginBox;
        manager().setPlayerInfo(boxed);
        // A fresh output without a show stalls on its waiting screen.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The items appear in order, one bullet line each. With nothing playing, the
                // track's value is empty.
                const std::string& text = overlays.diagnosticText();
                return text.starts_with("• State: stalled") &&
                       text.find("\n• Current Track: \n• V-Sync Refresh: ") != std::string::npos;
            },
            waitMilliseconds))
            << overlays.diagnosticText();
        // Layout boxes are on and frame exactly one layer: the manager itself.
        EXPECT_TRUE(overlays.layoutBoxes().showLayerFrames);
        ASSERT_EQ(overlays.layoutBoxes().layers.size(), 1u);
        EXPECT_EQ(overlays.layoutBoxes().layers[0].get(), &manager());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Text shows as bright pixels at the top left and the box as yellow pixels
                // anywhere. The thresholds only ask that something of each is drawn.
                return pixelsIn(textArea, isBright) > 50 && pixelsIn(wholeScreen, isYellow) > 200;
            },
            waitMilliseconds))
            << "text " << pixelsIn(textArea, isBright) << " box "
            << pixelsIn(wholeScreen, isYellow);

        // A controller's record replaces the user's as a whole, switches left out being off.
        state::GSubInfo sub;
        // Only currentTrack is set in the sent record. The state, refresh and layout-box switches
        // read as off, so their lines and the yellow box must go.
        sub.defaults.emplace();
        sub.defaults->diagnosticOverlay.emplace();
        sub.defaults->diagnosticOverlay->currentTrack = true;
        sendToNode(wire::Message::sub(sub), settings.controlPort);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return overlays.diagnosticText() == "• Current Track: "; }, waitMilliseconds))
            << overlays.diagnosticText();
        EXPECT_FALSE(overlays.layoutBoxes().showLayerFrames);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pixelsIn(wholeScreen, isYellow) == 0; },
                                    waitMilliseconds));

        // A record with everything off: no text at all.
        sub.defaults->diagnosticOverlay = state::PlaybackDiagnosticOverlay{};
        // A default-built overlay record has every switch off, so the text is empty and nothing
        // bright stays in the text area.
        sendToNode(wire::Message::sub(sub), settings.controlPort);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return overlays.diagnosticText().empty() && pixelsIn(textArea, isBright) == 0; },
            waitMilliseconds))
            << overlays.diagnosticText();
    });
    // The controller's defaults live in the shared playback environment, which outlives the run,
    // so they are cleared before later tests.
    playback::PlaybackEnvironment::shared().setPlaybackDefaults(std::nullopt);
    EXPECT_EQ(status, 0);
}

TEST_F(WholeProgram, TheComputersNameFollowsEachRemoteControlSwitchAtOnce) {
    // The name's band on the waiting screen; nothing else is drawn there while no show plays.
    const QRectF nameBand(0, 0.36, 1, 0.12);
    const int status = runProgram([&] {
        auto& overlays = front()->controller().overlays();
        // The node holding the control port shows that remote control is up, and with it the name
        // is expected on screen.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return udpPortHeld(settings.controlPort); }, waitMilliseconds));
        EXPECT_TRUE(overlays.identificationVisible());
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return pixelsIn(nameBand, isBright) > 50; }, waitMilliseconds));

        pressOnPlayer(Qt::Key_Comma, Qt::ControlModifier);
        auto* tabs = shown<PlaybackTabBarController>();
        ASSERT_NE(tabs, nullptr);
        // Index 0 is the panel that holds the remote control switch.
        tabs->setCurrentIndex(0);
        auto* panel = shown<MoreViewController>();
        ASSERT_NE(panel, nullptr);
        // Starting from on, the three clicks switch off, on and off, and each state is checked in
        // turn.
        for (const bool on : {false, true, false}) {
            // The tabs are shown again so the click reaches the button, then hidden so they do not
            // cover the band being counted.
            tabs->show();
            QTest::mouseClick(panel->remoteControlEnabledButton, Qt::LeftButton);
            ASSERT_EQ(panel->remoteControlEnabledButton->on(), on);
            // Out of the way of the screen's picture.
            tabs->hide();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return overlays.identificationVisible() == on &&
                           (pixelsIn(nameBand, isBright) > 50) == on;
                },
                waitMilliseconds))
                << "remote control " << on << ": name shown " << overlays.identificationVisible();
        }
    });
    EXPECT_EQ(status, 0);
}

TEST_F(WholeProgram, AMediumThatCannotBeHadIsNamedWithItsReasonOnTheWaitingScreen) {
    PictureServer web(pictureOf(Qt::green));
    // The same live server with a path it does not route, so the host answers but the picture
    // cannot be had.
    const QString missing = QString(web.url()).replace("poster.png", "missing.png");
    // The band of the waiting screen where the load error line is drawn.
    const QRectF errorBand(0, 0.57, 1, 0.08);
    const int status = runProgram([&] {
        pressOnPlayer(Qt::Key_O, Qt::ControlModifier);
        auto* browser = shown<MediaExplorerViewController>();
        ASSERT_NE(browser, nullptr);
        browser->openURLString(missing);
        auto& controller = front()->controller();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The failing medium still becomes the only slide. The failure shows only in the
                // error text.
                return onlySlidePlays(model::LayerKind::imageFile) &&
                       controller.overlays().loadErrorText().find("Loading media failed.") !=
                           std::string::npos;
            },
            waitMilliseconds))
            << describeShow() << " / " << controller.overlays().loadErrorText();
        // Named as the show names the layer, else by its medium.
        const auto layer = manager().composition()->slides().front()->baseLayer(std::nullopt);
        ASSERT_TRUE(layer);
        // The layer's own name if the show gives it one, else the URL that was asked for.
        const std::string name = layer->state().name.value_or(missing.toStdString());
        EXPECT_TRUE(controller.overlays().loadErrorText().starts_with(name + ": "))
            << controller.overlays().loadErrorText();
        // The waiting screen comes up with the line, over the black of the missing picture.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The overlay must be up, and reddish pixels in the band show the line is drawn.
                return controller.overlays().overlayVisible() &&
                       pixelsIn(errorBand, isReddish) > 30;
            },
            waitMilliseconds))
            << "overlay " << controller.overlays().overlayVisible();
    });
    EXPECT_EQ(status, 0);
}

// Takes the place of the desktop's browser.
class DesktopStandIn : public QObject {
    Q_OBJECT
  public:
    // Every URL handed over, in the order received.
    std::vector<QUrl> opened;
    // Invokable by name, as QDesktopServices calls a registered URL handler's method.
    Q_INVOKABLE void open(const QUrl& url) { opened.push_back(url); }
};

TEST_F(WholeProgram, TheWebsiteOpenedFromAboutComesUpInFrontOfWindowedPlayers) {
    // Windowed mode makes the player an ordinary window that can be minimised.
    writeDefaultsFile("WindowedPlayerMode=true\n");
    DesktopStandIn desktop;
    QDesktopServices::setUrlHandler("https", &desktop, "open");
    // Real input events on the private X server, so focus and clicks go through the window system
    // as a user's would.
    testing::XInput input(xvfb.displayName());
    ASSERT_EQ(input.error(), "");

    const int status = runProgram([&] {
        output::PlayerWindow* player = window();
        ASSERT_FALSE(player->windowStates() & Qt::WindowMinimized);
        // Focus goes to the player window so that F1 reaches it.
        input.focus(static_cast<std::uint32_t>(player->winId()));
        input.press({testing::keys::f1});
        AboutViewController& about = aboutWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return about.isVisible(); }, waitMilliseconds));
        QWidget& website = *about.websiteButton;
        // The About window is waited for until it is exposed, so that the click at its button's
        // position lands on it.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QWindow* shown = about.windowHandle();
                return shown && shown->isExposed();
            },
            waitMilliseconds));
        // The click goes to the centre of the website button, mapped to global screen coordinates.
        input.click(website.mapToGlobal(website.rect().center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.opened.empty(); }, waitMilliseconds));
        EXPECT_EQ(desktop.opened.front(), websiteURL());
        // Opening the website minimises the windowed player, so the browser comes up in front of
        // it.
        EXPECT_TRUE(player->windowStates() & Qt::WindowMinimized);
        about.close();
    });
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tolvane::app

#include "PlayerApplicationTest.moc"
