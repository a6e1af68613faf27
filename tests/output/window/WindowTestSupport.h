#pragma once

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/FileTestSupport.h"
#include "base/LoadedMachineWait.h"
#include "base/Log.h"
#include "base/NotificationCenter.h"
#include "base/UserDefaults.h"
#include "output/XvfbServer.h"
#include "output/display/DisplayLink.h"
#include "output/window/KeepGlDriverLoaded.h"
#include "output/window/PlayerWindow.h"
#include "output/window/PlayerWindows.h"
#include "output/window/QtMainQueue.h"

namespace tolvane::output::testing {

// An output's view as the windows see it: takes the lowest free output number, and, while
// shown, counts the refreshes of its window's display link.
class FakeContent final : public PlayerWindowContent, public DisplayLinkVSyncObserver {
  public:
    FakeContent(std::set<int>& tagsInUse, std::vector<std::string>& events)
        : tagsInUse_(tagsInUse), events_(events) {
        while (tagsInUse_.count(tag_)) {
            ++tag_;
        }
        tagsInUse_.insert(tag_);
    }
    ~FakeContent() override {
        tagsInUse_.erase(tag_);
        events_.push_back("destroyed #" + std::to_string(tag_ + 1));
    }

    void windowShown(PlayerWindow& window) override {
        events_.push_back("shown #" + std::to_string(tag_ + 1));
        link_ = &window.displayLink();
        link_->addObserver(*this);
    }
    void windowHidden(PlayerWindow&) override {
        events_.push_back("hidden #" + std::to_string(tag_ + 1));
        if (link_) {
            link_->removeObserver(*this);
            link_ = nullptr;
        }
    }
    void windowWillClose(PlayerWindow&) override {
        events_.push_back("closing #" + std::to_string(tag_ + 1));
    }
    std::optional<int> outputTag() const override { return tag_; }
    std::string outputLocalName() const override {
        return tag_ == 0 ? "Mac" : "Mac#" + std::to_string(tag_ + 1);
    }

    void displayLinkDidVSync(DisplayLink& link) override {
        counters.push_back(link.vsyncCounter());
        rate = link.measuredRefreshRate();
        nextVSync = link.nextVSync();
    }

    std::vector<std::uint64_t> counters;
    double rate = 0;
    double nextVSync = 0;

  private:
    std::set<int>& tagsInUse_;
    std::vector<std::string>& events_;
    int tag_ = 0;
    DisplayLink* link_ = nullptr;
};

class FakeContentFactory final : public PlayerWindowContentFactory {
  public:
    std::unique_ptr<PlayerWindowContent> makeContent(PlayerWindow&) override {
        return std::make_unique<FakeContent>(tagsInUse, events);
    }
    std::set<int> tagsInUse;
    std::vector<std::string> events;
};

class FakePeers final : public ControllingPeers {
  public:
    std::optional<ControllingPeer> controllingPeer(const std::string& localName) const override {
        const auto found = peers.find(localName);
        return found == peers.end() ? std::nullopt : std::optional(found->second);
    }
    std::map<std::string, ControllingPeer> peers;
};

// Qt looks for a session bus (accessibility, themes); the windows need none, and a test must
// not talk to the bus of the machine it runs on.
inline void keepQtOffTheSessionBus() {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

// A private X server split into two monitors, a Qt application on it, and the player's
// windows over fake outputs. Each test runs in a process of its own, so each can make its
// own application.
class PlayerWindowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(server.displayName().empty()) << server.error();
        ASSERT_TRUE(server.setUpTwoMonitors());
        ::setenv("DISPLAY", server.displayName().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        keepQtOffTheSessionBus();
        application = std::make_unique<QGuiApplication>(argc, argv);
        // The queue's timers belong to this application's event loop: made after it, and gone
        // before it, so that none is left for the next application of the process.
        mainQueue = std::make_unique<QtMainQueue>();
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
    }
    void TearDown() override {
        windows.reset();
        mainQueue.reset();
        keepGlDriverLoaded();
        application.reset();
    }

    void makeWindows() {
        windows = std::make_unique<PlayerWindows>(PlayerWindows::Dependencies{
            defaults, contents, *mainQueue, &peers, &center, [this] { ++quitRequests; }, {}, {}});
    }

    // Runs the event loop until `condition` holds or `seconds` pass; whether it held.
    static bool waitUntil(const std::function<bool()>& condition,
                          double seconds = tolvane::testing::kLoadedMachineWaitSeconds) {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > seconds * 1000) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }
    // Lets queued work and X events settle.
    static void settle(int milliseconds = 200) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    std::vector<QRect> windowFrames() const {
        std::vector<QRect> frames;
        for (const PlayerWindow* window : windows->playerWindows()) {
            frames.push_back(window->geometry());
        }
        return frames;
    }
    // The screens and windows as Qt sees them, for failure messages.
    std::string describe() const {
        std::string text = "screens:";
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect g = screen->geometry();
            text += " " + screen->name().toStdString() + "@" + std::to_string(g.x()) + "," +
                    std::to_string(g.y()) + " " + std::to_string(g.width()) + "x" +
                    std::to_string(g.height());
        }
        text += "; windows:";
        for (const PlayerWindow* window : windows->playerWindows()) {
            const QRect g = window->geometry();
            text += " " + window->title().toStdString() + "@" + std::to_string(g.x()) + "," +
                    std::to_string(g.y()) + " " + std::to_string(g.width()) + "x" +
                    std::to_string(g.height()) + (window->isVisible() ? "" : " hidden");
        }
        return text;
    }
    // Where the X server has the windows, asked over a connection of its own.
    std::vector<QRect> xFrames() const {
        std::vector<QRect> frames;
        xcb_connection_t* connection = xcb_connect(server.displayName().c_str(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        for (const PlayerWindow* window : windows->playerWindows()) {
            const auto id = static_cast<xcb_window_t>(window->winId());
            auto* geometry =
                xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
            auto* origin = xcb_translate_coordinates_reply(
                connection, xcb_translate_coordinates(connection, id, root, 0, 0), nullptr);
            if (geometry && origin) {
                frames.emplace_back(origin->dst_x, origin->dst_y, geometry->width,
                                    geometry->height);
            }
            std::free(geometry);
            std::free(origin);
        }
        xcb_disconnect(connection);
        return frames;
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> result;
        for (const PlayerWindow* window : windows->playerWindows()) {
            result.push_back(window->title().toStdString());
        }
        return result;
    }
    static QRect frameOf(const XvfbServer::Monitor& monitor) {
        return QRect(monitor.x, monitor.y, monitor.width, monitor.height);
    }

    XvfbServer server{XvfbServer::twoMonitorScreen};
    int argc = 1;
    char name[16] = "output_tests";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QGuiApplication> application;
    base::testing::ScratchFolder folder;
    base::NotificationCenter center;
    base::UserDefaults defaults{{folder.path(), &center, nullptr, false}};
    std::unique_ptr<QtMainQueue> mainQueue;
    FakeContentFactory contents;
    FakePeers peers;
    int quitRequests = 0;
    std::unique_ptr<PlayerWindows> windows;
};

}  // namespace tolvane::output::testing
