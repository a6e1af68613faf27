/*
 * Sets up a private session for each test and runs the player in it. SetUp starts Xvfb, retrying
 * failed starts, along with a message bus, a sound server and private home, config, data, cache
 * and runtime folders, then aims the controller at the control port. startPlayer hands the player
 * that session through playerEnvironment and points its replies back at the controller.
 * scanForAnnouncement and the helpers built on it send scan messages until an announcement passes
 * a test. TearDown stops the player and prints its log when the test failed.
 */
#include "PlayerFixture.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <thread>

#include "wire/Message.h"

// The process's own environment, walked by playerEnvironment to copy what the player inherits.
extern char** environ;

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

// Each scan message gets this long to be answered before another is sent.
constexpr auto kScanInterval = 250ms;
constexpr int kXvfbAttempts = 3;

// Entries that name the user's display, bus, sound server or folders, and the sanitizer
// options: the fixture sets its own.
bool namesTheUsersSession(std::string_view entry) {
    // Prefixes match whole families, so "PULSE_" drops every PulseAudio entry and "XDG_" every XDG
    // folder, and playerEnvironment then adds its own values for them.
    for (const std::string_view prefix :
         {"DISPLAY=", "WAYLAND_DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "PULSE_", "XDG_",
          "HOME=", "QT_QPA_PLATFORM=", "SESSION_MANAGER=", "ASAN_OPTIONS="}) {
        if (entry.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Polls every 50 ms and checks done before the deadline, so a condition that turns true late still
// counts. It returns false only once the deadline has passed with done still false, which can be
// up to about 50 ms plus done's own time after the timeout.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

void PlayerFixture::SetUp() {
    ASSERT_FALSE(folder_.path().empty()) << "no temporary folder";
    // Servers started at the same moment by parallel tests now and then fail to compile their
    // keymap and exit; another start gets past that. A server that is not there fails at once.
    for (int attempt = 0; attempt < kXvfbAttempts; ++attempt) {
        xvfb_.reset();
        xvfb_.emplace(screenSize_);
        // Stops at the first server with a display name; when Xvfb is missing, another start
        // cannot help.
        if (!xvfb_->displayName().empty() || xvfb_->error() == "Xvfb is not installed") {
            break;
        }
    }
    ASSERT_FALSE(xvfb_->displayName().empty()) << xvfb_->error();
    // The two-monitor screen is split by xrandr after the server is up.
    if (screenSize_ == output::testing::XvfbServer::twoMonitorScreen) {
        ASSERT_TRUE(xvfb_->setUpTwoMonitors())
            << "xrandr could not split the screen into two monitors";
    }
    ASSERT_FALSE(bus_.address().empty()) << bus_.error();
    const std::string soundFailure = sound_.start();
    ASSERT_EQ(soundFailure, "");
    for (const char* name : {"home", "config", "data", "cache"}) {
        std::filesystem::create_directories(folder_ / name);
    }
    // Qt and the sound client want a runtime folder only the user can enter.
    std::filesystem::create_directories(folder_ / "runtime");
    ::chmod((folder_ / "runtime").c_str(), 0700);
    // Aimed before any player runs, so the first scan already reaches the control port.
    controller_.aimAt(kControlPort);
}

void PlayerFixture::TearDown() {
    if (player_.isRunning()) {
        player_.stop(SIGTERM, kStopTimeout);
    }
    // The log is printed only when the test failed and a player was started.
    if (HasFailure() && player_.pid() > 0) {
        std::cerr << "-- what the player printed:\n" << player_.log() << "-- end\n";
    }
}

// The player's server port is the controller's own, so its announcements come back to the
// controller.
std::vector<std::string> PlayerFixture::remoteControlArguments() const {
    return {"--control-port",      std::to_string(kControlPort),
            "--http-port",         std::to_string(kHttpPort),
            "--server-port",       std::to_string(controller_.port()),
            "--broadcast-address", "127.0.0.1"};
}

std::vector<std::string> PlayerFixture::playerEnvironment() const {
    std::vector<std::string> environment;
    // Session entries are filtered out first, so each name set below appears only once.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!namesTheUsersSession(*entry)) {
            environment.emplace_back(*entry);
        }
    }
    const std::string root = folder_.path().string();
    environment.push_back("DISPLAY=" + xvfb_->displayName());
    environment.push_back("QT_QPA_PLATFORM=xcb");
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_.address());
    environment.push_back("PULSE_SERVER=" + sound_.address());
    environment.push_back("HOME=" + root + "/home");
    environment.push_back("XDG_CONFIG_HOME=" + root + "/config");
    environment.push_back("XDG_DATA_HOME=" + root + "/data");
    environment.push_back("XDG_CACHE_HOME=" + root + "/cache");
    environment.push_back("XDG_RUNTIME_DIR=" + root + "/runtime");
    // In a sanitizer build the whole program ends with leaks of the X and GL libraries it
    // loads and unloads, which no suppression can name; a leak report would turn every exit
    // status into a failure. Memory errors still end the program with a failure, and the
    // program's own code is leak-checked by the unit tests.
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    // With ASAN_OPTIONS=halt_on_error=1 outside, the player gets
    // ASAN_OPTIONS=halt_on_error=1:detect_leaks=0; with it unset, only detect_leaks=0.
    environment.push_back(
        "ASAN_OPTIONS=" + (sanitizerOptions ? std::string(sanitizerOptions) + ":" : std::string()) +
        "detect_leaks=0");
    return environment;
}

std::string PlayerFixture::startPlayer(const std::vector<std::string>& extraArguments) {
    std::vector<std::string> arguments = remoteControlArguments();
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    return player_.start(TOLVANE_PLAYER_PATH, arguments, playerEnvironment(),
                         folder_ / "player.log");
}

std::optional<state::GNodeInfo> PlayerFixture::scanForAnnouncement(
    const std::function<bool(const state::GNodeInfo&)>& accept, std::chrono::milliseconds timeout) {
    // Stale messages are dropped first so that an announcement from before this call cannot be
    // accepted.
    discardReceived();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Gives up early once the player has exited.
    while (std::chrono::steady_clock::now() < deadline && player_.isRunning()) {
        controller_.send(wire::Message::scan(std::nullopt));
        const auto answerBy = std::chrono::steady_clock::now() + kScanInterval;
        while (std::chrono::steady_clock::now() < answerBy) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                answerBy - std::chrono::steady_clock::now());
            const auto received = controller_.receive(nullptr, left);
            // Nothing arrived within the interval, so another scan is sent.
            if (!received) {
                break;
            }
            if (received->message) {
                const auto* info = std::get_if<state::GNodeInfo>(&received->message->payload);
                // With no accept function, the first announcement is taken.
                if (info && (!accept || accept(*info))) {
                    return *info;
                }
            }
        }
    }
    return std::nullopt;
}

// Mutes every output the announcement lists, under its node's guid. The result is true only once
// an announcement shows the same number of screens, all muted, so it works for any count of
// outputs.
bool PlayerFixture::muteBothOutputs(const state::GNodeInfo& info) {
    state::GMultiScreenState muted;
    for (const auto& [output, screen] : info.screens) {
        muted.ids[info.guid].insert(output);
    }
    muted.state.mute = true;
    controller_.send(wire::Message::setState({muted}));
    return scanForAnnouncement([&](const state::GNodeInfo& announced) {
               bool bothMuted = announced.screens.size() == info.screens.size();
               for (const auto& [output, screen] : announced.screens) {
                   bothMuted = bothMuted && screen.mute == true;
               }
               return bothMuted;
           })
        .has_value();
}

std::size_t PlayerFixture::storedPlayerStateCount() const {
    std::size_t count = 0;
    // Counts .playerstate files anywhere under the temporary folder; each bool adds 0 or 1.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path())) {
        count += entry.is_regular_file() && entry.path().extension() == ".playerstate";
    }
    return count;
}

void PlayerFixture::discardReceived() {
    // A zero wait takes only what is already queued.
    while (controller_.receive(nullptr, std::chrono::milliseconds(0))) {
    }
}

void PlayerFixture::discardUntilQuiet() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Returns after a full second with nothing received. The 30 s cap is checked only after a
    // message has arrived, so a steady stream of messages ends there.
    while (controller_.receive(nullptr, 1s) && std::chrono::steady_clock::now() < deadline) {
    }
}

std::optional<state::GNodeInfo> PlayerFixture::scanForBothOutputs() {
    return scanForAnnouncement([](const state::GNodeInfo& info) {
        // Exactly two screens, each with a positive refresh rate.
        bool presenting = info.screens.size() == 2;
        for (const auto& [name, screen] : info.screens) {
            presenting = presenting && screen.refreshRate.value_or(0) > 0;
        }
        return presenting;
    });
}

// The 74.25 MHz clock over 1650 by 750 total pixels gives 74,250,000 / 1,237,500 = 60 Hz. The
// result is true only if both xrandr runs exit with 0; addmode is skipped when newmode fails.
bool PlayerFixture::addSecondDisplayMode() {
    // The standard 720p timings, so the mode has a refresh rate (Xvfb's own mode has none).
    return xvfb_->run({"xrandr", "--newmode", kSecondModeName, "74.25", "1280", "1390", "1430",
                       "1650", "720", "725", "730", "750", "+hsync", "+vsync"}) == 0 &&
           xvfb_->run({"xrandr", "--addmode", "screen", kSecondModeName}) == 0;
}

}  // namespace tolvane::e2e
