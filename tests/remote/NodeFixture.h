#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "FakeServerDelegate.h"
#include "TestController.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/ManualMainQueue.h"
#include "base/NotificationCenter.h"
#include "base/UserDefaults.h"
#include "playback/PlaybackEnvironment.h"
#include "remote/GQuorlin.h"
#include "state/ApplicationIdentity.h"
#include "state/HostPreferences.h"
#include "state/StateTestSupport.h"

namespace tolvane::remote::testing {

using state::testing::TempFolder;

inline state::ApplicationIdentity fixtureIdentity() {
    state::ApplicationIdentity identity;
    identity.roleName = "Player";
    identity.displayName = "Tolvane Player";
    identity.uppercasedRoleName = "PLAYER";
    identity.shortVersion = "0.1.0";
    identity.buildVersion = "7";
    identity.osName = "Debian GNU/Linux";
    identity.appIdentifier = "org.tolvane.Player";
    identity.osVersionString = "12.11";
    identity.machineModel = "Stage PC";
    return identity;
}

inline constexpr const char* kMachineGUID = "0095377d1981";

// One node on loopback with everything it works with made for the test: a main queue turned by
// hand on a fake clock, a playback environment, host preferences in a temporary folder, a fake
// playback server and a controller. The node's scans go to the controller's port; its
// broadcast announcements, and the replies to HTTP clients, go to a port of their own, where
// `announcements_` listens.
class NodeFixture : public ::testing::Test {
  protected:
    NodeFixture()
        : queue_(clock_),
          defaults_(defaultsOptions()),
          environment_({.userDefaults = &defaults_, .center = &center_}),
          preferences_({folder_.path() / "config/host.plist", folder_.path() / "data/mirror"}),
          identity_(fixtureIdentity()) {}

    // The node listens on a port of the system's choice; scans go to the controller, broadcasts
    // to the announcement listener.
    GQuorlinConfig config() const {
        GQuorlinConfig c;
        c.localPort = 0;
        c.serverPort = controller_.port();
        c.announcementPort = announcements_.port();
        c.broadcastAddress = "127.0.0.1";
        // The main queue turns only when a test turns it, so every message waits as long as
        // the test takes: scans answered late, off the main thread, are a test of their own.
        c.lateScanAnswerSeconds = 0;
        return c;
    }

    GQuorlin::Services services() {
        GQuorlin::Services s;
        s.mainQueue = &queue_;
        s.clock = &clock_;
        s.hostPreferences = &preferences_;
        s.environment = &environment_;
        s.identity = &identity_;
        s.computerName = [] { return std::string("Stage Left"); };
        s.defaultNodeGUID = [] { return std::optional<std::string>(kMachineGUID); };
        return s;
    }

    std::shared_ptr<GQuorlin> makeNode(GQuorlinConfig c) {
        auto node = GQuorlin::make(std::move(c), services());
        if (node) {
            controller_.aimAt(node->boundPort());
        }
        return node;
    }

    void SetUp() override {
        node_ = makeNode(config());
        ASSERT_TRUE(node_);
        node_->setServerDelegate(&delegate_);
    }

    void TearDown() override {
        if (node_) {
            node_->setServerDelegate(nullptr);
        }
        node_.reset();
    }

    // One turn of the main queue.
    std::function<void()> pump() {
        return [this] { queue_.runPending(); };
    }

    std::optional<TestController::Received> exchange(
        const wire::Message& message, wire::PayloadType format = wire::PayloadType::json) {
        controller_.send(message, format);
        return controller_.receive(pump());
    }

    // Receives exactly `count` datagrams: each may take its time to come, and after the last a
    // short wait shows that no more follow.
    std::size_t receiveCount(std::size_t count, TestController& controller) {
        std::size_t received = 0;
        while (received < count && controller.receive(pump())) {
            ++received;
        }
        return received + controller.receiveAll(pump(), std::chrono::milliseconds(60)).size();
    }
    std::size_t receiveCount(std::size_t count) { return receiveCount(count, controller_); }

    // A node's introduction: its announcement at the announcement port and its scan at the
    // port where other nodes listen.
    void expectIntroduction() {
        const auto announcement = announcements_.receive(pump());
        const auto scan = controller_.receive(pump());
        ASSERT_TRUE(announcement && scan);
        EXPECT_EQ(announcement->name, "ann");
        EXPECT_EQ(scan->name, "scan");
    }

    // Waits (without turning the main queue) until the node has queued `count` messages.
    bool waitForQueued(std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (node_->queuedMessageCount() < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Waits (without turning the main queue) until the late-answer thread has dealt with every
    // scan it watches: answered it, or left it to the main thread.
    bool waitForLateScans(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (node_->lateScansWaiting() > 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Turns the main queue until the predicate holds.
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            queue_.runPending();
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    base::UserDefaults::Options defaultsOptions() {
        base::UserDefaults::Options o;
        o.folder = folder_.path() / "defaults";
        o.center = &center_;
        o.mainQueue = &queue_;
        o.watchForOutsideChanges = false;
        return o;
    }

    base::ScopedLogCapture log_;
    TempFolder folder_;
    // Moved only through queue_ (advanceBy), which the listener thread reads it through.
    base::FakeClock clock_{1000};
    base::ManualMainQueue queue_;
    base::NotificationCenter center_;
    base::UserDefaults defaults_;
    playback::PlaybackEnvironment environment_;
    state::HostPreferences preferences_;
    state::ApplicationIdentity identity_;
    FakeServerDelegate delegate_;
    TestController controller_;
    // Bound to the announcement port, which differs from the controller's.
    TestController announcements_;
    std::shared_ptr<GQuorlin> node_;
};

}  // namespace tolvane::remote::testing
