#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PlayerProcess.h"
#include "base/LoadedMachineWait.h"
#include "media/audio/PrivateSoundServer.h"
#include "output/PrivateBus.h"
#include "output/XvfbServer.h"
#include "remote/TestController.h"
#include "state/GNodeInfo.h"
#include "state/StateTestSupport.h"

namespace tolvane::e2e {

// Polls `done` until it holds; false when it did not within `timeout`.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = tolvane::testing::kLoadedMachineWait);

// The real player program as a venue runs it, with everything around it the test's own: an
// X server with two monitors side by side, a session bus, a sound server with a null sink,
// home and XDG folders in a temporary folder, and a controller on loopback. The test
// executable runs in a network namespace where only loopback is up, and so does everything it
// starts. A missing server fails the test.
class PlayerFixture : public ::testing::Test {
  protected:
    // Free in a namespace of the test's own, and none of them the default, so the player
    // only answers here when it took its ports from the command line.
    static constexpr std::uint16_t kControlPort = 45188;
    static constexpr std::uint16_t kHttpPort = 45288;
    // Long enough for a sanitizer build that saves its state and puts display modes back on
    // a loaded machine (up to 20 s seen with eight of them at a load of 45); the player is
    // killed after that.
    static constexpr std::chrono::seconds kStopTimeout{60};
    // How long a player may take to put both outputs on screen. A sanitizer build on a loaded
    // machine took more than 30 s; waits are bounds for a hung player, never a speed test.
    static constexpr std::chrono::seconds kStartTimeout{90};

    void SetUp() override;
    void TearDown() override;

    // The command line that points the player's remote control at loopback: its own ports,
    // and its broadcasts (the start-up scan among them) at the controller.
    std::vector<std::string> remoteControlArguments() const;
    // The parent's environment without anything that names the user's display, bus, sound
    // server or folders, with the test's own in their place.
    std::vector<std::string> playerEnvironment() const;

    // Starts the player; why it could not, or an empty string.
    std::string startPlayer(const std::vector<std::string>& extraArguments = {});
    // Scans until the player answers with an announcement that `accept`s (any when empty),
    // while it runs; none when no such answer came within `timeout`. The player reports its
    // outputs once their windows are up, so a test waits for what it checks.
    std::optional<state::GNodeInfo> scanForAnnouncement(
        const std::function<bool(const state::GNodeInfo&)>& accept = {},
        std::chrono::milliseconds timeout = kStartTimeout);
    // Drops what has arrived at the controller so far: answers to earlier messages tell
    // nothing about what the player does now.
    void discardReceived();
    // Drops what arrives at the controller until nothing has come for a second (or a bound for
    // a player that never stops sending): answers to scans sent before are all gone by then.
    void discardUntilQuiet();
    // An announcement that lists both outputs, each presenting (with a measured refresh rate).
    std::optional<state::GNodeInfo> scanForBothOutputs();
    // Sends a controller's state that mutes both outputs of the announced player; true once
    // an announcement shows both muted.
    bool muteBothOutputs(const state::GNodeInfo& info);
    // The player states stored for the resume (one per output) anywhere in its folders.
    std::size_t storedPlayerStateCount() const;
    // What the player printed, for failure messages.
    std::string playerLog() const { return player_.log(); }
    // Gives the X server's output a second display mode, "1280x720" at 60 Hz, besides the one
    // it starts in; true on success.
    bool addSecondDisplayMode();
    static constexpr const char* kSecondModeName = "1280x720";

    // The X server's screen: two monitors side by side unless a test sets another size before
    // SetUp (one monitor, one output).
    std::string screenSize_ = output::testing::XvfbServer::twoMonitorScreen;
    state::testing::TempFolder folder_;
    std::optional<output::testing::XvfbServer> xvfb_;
    output::testing::PrivateBus bus_;
    media::audio::PrivateSoundServer sound_;
    remote::testing::TestController controller_;
    PlayerProcess player_;
};

}  // namespace tolvane::e2e
