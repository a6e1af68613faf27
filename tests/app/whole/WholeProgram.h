#pragma once

// The whole program in the test's process, on a private X server of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/PlayerApplication.h"
#include "base/LoadedMachineWait.h"
#include "base/UserDefaults.h"
#include "model/Composition.h"
#include "model/Layer.h"
#include "model/Slide.h"
#include "output/XvfbServer.h"
#include "output/manager/PlaybackManager.h"
#include "output/view/PlaybackWindowContent.h"
#include "output/window/PlayerWindow.h"
#include "remote/RemoteControlSettings.h"

namespace tolvane::app {
class MoreViewController;
}

namespace tolvane::app::testing {

// How long a step may take: generous, as a busy machine's software GL driver may spend tens of
// seconds compiling the shaders of the first pictures of a kind.
constexpr int waitMilliseconds = tolvane::testing::kLoadedMachineWaitMilliseconds;

// Where a monitor of the private X server lies on its screen.
inline QRect rectOf(const output::testing::XvfbServer::Monitor& monitor) {
    return QRect(monitor.x, monitor.y, monitor.width, monitor.height);
}

// A port nobody uses on loopback now, for TCP and UDP alike.
std::uint16_t freePort();

// A PNG picture of one colour.
QByteArray pictureOf(Qt::GlobalColor colour);

// The program runs on the test's own X server, with its home, settings and ports the test's;
// `runProgram` plays a script against it once a player window is up.
class WholeProgram : public ::testing::Test {
  protected:
    // `screen` as Xvfb's -screen argument.
    explicit WholeProgram(const std::string& screen = "1280x720x24") : xvfb(screen) {}

    // Before the application starts: the X server's monitors, the defaults file.
    virtual void prepare() {}

    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        ASSERT_FALSE(xvfb.displayName().empty()) << xvfb.error();
        const QByteArray root = home.path().toUtf8();
        QDir(home.path()).mkpath("runtime");
        QFile::setPermissions(home.filePath("runtime"), QFileDevice::ReadOwner |
                                                            QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner);
        qputenv("HOME", root);
        qputenv("XDG_CONFIG_HOME", root + "/config");
        qputenv("XDG_CACHE_HOME", root + "/cache");
        qputenv("XDG_DATA_HOME", root + "/data");
        qputenv("XDG_RUNTIME_DIR", root + "/runtime");
        if (displayOnCommandLine) {
            // As a venue's start script may run it: the server named by Qt's own option alone.
            qunsetenv("DISPLAY");
            arguments_.push_back("-display");
            arguments_.push_back(xvfb.displayName());
        } else {
            qputenv("DISPLAY", QByteArray::fromStdString(xvfb.displayName()));
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
        prepare();
        // No desktop here: the display is kept awake through the X server.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tolvane-bus");
        // Downloads go straight to the test's own server on loopback.
        for (const char* proxy :
             {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
            qunsetenv(proxy);
        }
        QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        for (std::string& argument : arguments_) {
            argv_.push_back(argument.data());
        }
        argv_.push_back(nullptr);
        argc_ = static_cast<int>(arguments_.size());
        application = std::make_unique<QApplication>(argc_, argv_.data());

        settings.controlPort = freePort();
        settings.serverPort = freePort();
        settings.httpPort = freePort();
        settings.broadcastAddress = "127.0.0.1";
        ASSERT_NE(settings.controlPort, 0);
        ASSERT_NE(settings.serverPort, 0);
        ASSERT_NE(settings.httpPort, 0);
    }

    // Runs the program with `script` once it started, then quits it; its exit status.
    int runProgram(const std::function<void()>& script) {
        PlayerApplication player(settings);
        QTimer::singleShot(0, application.get(), [&] {
            if (QTest::qWaitFor([&] { return front() && window()->isExposed(); },
                                waitMilliseconds)) {
                script();
            } else {
                ADD_FAILURE() << "no player window came up";
            }
            QCoreApplication::quit();
        });
        return player.run(*application);
    }

    static output::PlayerWindow* window() {
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            if (auto* player = dynamic_cast<output::PlayerWindow*>(w)) {
                return player;
            }
        }
        return nullptr;
    }
    // The player window covering `screen`, once it is on screen with its output.
    static output::PlayerWindow* playerOn(const QRect& screen) {
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            auto* player = dynamic_cast<output::PlayerWindow*>(w);
            auto* content =
                player ? dynamic_cast<output::PlaybackWindowContent*>(player->content()) : nullptr;
            if (content && content->controller().playbackManager() && player->isExposed() &&
                player->geometry() == screen) {
                return player;
            }
        }
        return nullptr;
    }
    // The output in front, once it has its playback manager.
    static output::PlaybackWindowContent* front() {
        output::PlayerWindow* player = window();
        auto* content =
            player ? dynamic_cast<output::PlaybackWindowContent*>(player->content()) : nullptr;
        return content && content->controller().playbackManager() ? content : nullptr;
    }
    static output::PlaybackManager& manager() { return *front()->controller().playbackManager(); }

    // A key on the player window, as the context menu's shortcuts are reached.
    static void pressOnPlayer(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(window(), key, modifiers);
    }
    // The preferences' Settings tab, opened with the player's key; none when it did not show.
    static MoreViewController* openSettingsTab();
    // The panel shown (the panels' classes are not known to Qt's casts, hence dynamic_cast).
    template <class Panel>
    static Panel* shown() {
        for (QWidget* w : QApplication::allWidgets()) {
            if (auto* panel = dynamic_cast<Panel*>(w); panel && panel->isVisible()) {
                return panel;
            }
        }
        return nullptr;
    }

    // The medium of the show's only slide, when that slide is the current one and plays
    // `kind`.
    static std::optional<std::string> onlySlidesMedium(model::LayerKind kind) {
        const auto& slides = manager().composition()->slides();
        if (slides.size() != 1 || manager().currentSlideNumber() != 1) {
            return std::nullopt;
        }
        const auto layer = slides.front()->baseLayer(std::nullopt);
        if (!layer || layer->kind() != kind || !layer->mediaName()) {
            return std::nullopt;
        }
        return layer->mediaName()->rawValue;
    }
    // The show's only slide, the current one, plays `kind` (live sources name no medium).
    static bool onlySlidePlays(model::LayerKind kind) {
        const auto& slides = manager().composition()->slides();
        if (slides.size() != 1 || manager().currentSlideNumber() != 1) {
            return false;
        }
        const auto layer = slides.front()->baseLayer(std::nullopt);
        return layer && layer->kind() == kind;
    }
    static std::string describeShow() {
        std::string text;
        for (const auto& slide : manager().composition()->slides()) {
            const auto layer = slide->baseLayer(std::nullopt);
            text += "slide kind " + std::to_string(layer ? static_cast<int>(layer->kind()) : -1) +
                    " medium " +
                    (layer && layer->mediaName() ? layer->mediaName()->rawValue : "-") + "; ";
        }
        return text + "current " + std::to_string(manager().currentSlideNumber().value_or(0));
    }
    // What the screen shows in its middle, read back from the X server.
    static QColor screenCentre() {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return shot.isNull() ? QColor() : shot.pixelColor(shot.rect().center());
    }
    static bool screenShows(Qt::GlobalColor colour) {
        const QColor centre = screenCentre();
        const QColor wanted(colour);
        return std::abs(centre.red() - wanted.red()) < 40 &&
               std::abs(centre.green() - wanted.green()) < 40 &&
               std::abs(centre.blue() - wanted.blue()) < 40;
    }

    // Writes the settings file the program reads at start: `lines` below its one section.
    void writeDefaultsFile(const char* lines) const {
        QDir(home.path()).mkpath("config/Tolvane Player");
        QFile ini(home.filePath("config/Tolvane Player/defaults.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QByteArray("[defaults]\n") + lines);
    }

    std::unique_ptr<base::UserDefaults> storedDefaults() const {
        return std::make_unique<base::UserDefaults>(base::UserDefaults::Options{
            .folder = home.filePath("config/Tolvane Player").toStdString(),
            .center = nullptr,
            .mainQueue = nullptr,
            .watchForOutsideChanges = false,
        });
    }

    QTemporaryDir home;
    output::testing::XvfbServer xvfb;
    std::unique_ptr<QApplication> application;
    remote::RemoteControlSettings settings;
    // Set before SetUp: the X server is named by "-display" on the command line, with no
    // $DISPLAY.
    bool displayOnCommandLine = false;

  private:
    // The command line Qt reads; it keeps pointing into these for the application's life.
    std::vector<std::string> arguments_{"app_tests"};
    std::vector<char*> argv_;
    int argc_ = 1;
};

}  // namespace tolvane::app::testing
