#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

#include "CounterTimeline.h"
#include "ProcessStats.h"
#include "ScreenFixture.h"
#include "XDisplayProbe.h"
#include "media/player/Fixtures.h"

// Hours of a show compressed into minutes: a controller switching one output between two
// shows ten times a second and sending a hundred state updates a second, while the other
// output plays a looping clip. The player must neither crash nor grow nor log an error, and
// the clip's refreshes are counted from the screen. TOLVANE_SOAK_SECONDS sets the length
// (60 s by default; `make soak` runs half an hour).

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto kUpdateInterval = 10ms;     // a hundred state updates a second
constexpr int kUpdatesPerShowSwitch = 10;  // ten show switches a second
constexpr int kClipFrames = 90;            // the looping counter clip: 3 s at 30 fps
constexpr double kClipRate = 30;
// The long form's limits: memory after the first minute, and missed refreshes.
constexpr auto kSettling = 60s;
constexpr double kAllowedGrowth = 0.05;
// A short run settles after half its length, while the player's caches and the allocator's
// pools still fill (by some 5 % from 30 s to 60 s, flat after that): its bound is looser.
constexpr double kAllowedShortRunGrowth = 0.10;
constexpr double kAllowedMissedShare = 0.001;
// From this length on the run is the long form, with missed refreshes asserted.
constexpr auto kLongForm = 10min;

std::chrono::seconds soakLength() {
    const char* text = std::getenv("TOLVANE_SOAK_SECONDS");
    const long seconds = text ? std::strtol(text, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 60);
}

// The lines of the player's output that report an error: its own error lines, and what the
// sanitizers print. The reply limiter's line is left out: when a busy machine stalls the
// player, the controller's hundred updates a second queue up and are answered in a burst,
// and holding back replies over the per-address limit is the limiter doing its work.
std::vector<std::string> errorLines(const std::string& log) {
    std::vector<std::string> errors;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("Reply limit reached") != std::string::npos) {
            continue;
        }
        if (line.find("*** ERROR") != std::string::npos ||
            line.find("Sanitizer") != std::string::npos ||
            line.find("runtime error:") != std::string::npos) {
            errors.push_back(line);
        }
    }
    return errors;
}

// Watches the middle row of a monitor showing the counter clip, as often as the X server
// answers, until stopped.
class ClipWatcher {
  public:
    ClipWatcher(const std::string& display, int monitorX, double refreshPeriod)
        : timeline_(kClipFrames, kClipRate, refreshPeriod),
          thread_([this, display, monitorX] { watch(display, monitorX); }) {}
    ~ClipWatcher() { stop(); }

    void stop() {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // Read after stop().
    const CounterTimeline& timeline() const { return timeline_; }

  private:
    void watch(const std::string& display, int monitorX) {
        // A watcher that the busy machine holds up sees long frames that were not.
        watchAheadOfTheMachine();
        ScreenSampler screen(display);
        const ScreenSampler::Area row{monitorX, 540, 1920, 1};
        while (!stopping_) {
            const double at = monotonicSeconds();
            const auto pixels = screen.sample(row);
            timeline_.note(at, pixels ? counterIndex(*pixels) : std::nullopt);
            std::this_thread::sleep_for(1ms);
        }
    }

    CounterTimeline timeline_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

using SoakTest = ScreenFixture;

TEST_F(SoakTest, SwitchingShowsAndPushingStatesLeavesThePlayerSteady) {
    ASSERT_EQ(startPlayingShows(), "");
    const std::string clip = offerMedium(media::testing::counterClip3s());
    const std::string pictureA = offerMedium(stillPicture("soak-a", 0xc02020));
    const std::string pictureB = offerMedium(stillPicture("soak-b", 0x2040c0));

    state::GScreenState playing;
    playing.compstate = oneSlideShow("clip", clip, true);
    playing.slideNumber = 1;
    playing.playing = true;
    sendState(kFirstOutput, playing);
    state::GScreenState showA;
    showA.compstate = oneSlideShow("a", pictureA, false);
    showA.slideNumber = 1;
    state::GScreenState showB;
    showB.compstate = oneSlideShow("b", pictureB, false);
    showB.slideNumber = 1;
    sendState(kSecondOutput, showA);

    // Both outputs show their media before the soak starts: the clip counts on the first
    // monitor and the picture fills the second.
    const ScreenSampler::Area middleRow{0, 540, kFirstMonitor.width, 1};
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto row = sampler().sample(middleRow);
            return row && counterIndex(*row).value_or(0) > 0;
        },
        30s))
        << "the first output never showed the clip";
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto pixel = sampler().sample({kSecondMonitor.x + 960, 540, 1, 1});
            return pixel && ((*pixel)[0] >> 16) > 0x90 && greenOf((*pixel)[0]) < 0x60;
        },
        30s))
        << "the second output never showed its picture";

    const auto length = soakLength();
    const auto settling = std::min<std::chrono::seconds>(kSettling, length / 2);
    const pid_t pid = player_.pid();
    const std::optional<long> rssStart = residentKiB(pid);
    std::optional<long> rssSettled;
    long rssHighest = rssStart.value_or(0);
    long updatesSent = 0;
    long showSwitches = 0;

    // The server's refreshes, which the player's windows follow.
    const std::optional<double> refreshGrid = XDisplayProbe(xvfb_->displayName()).refreshGrid();
    ASSERT_TRUE(refreshGrid) << "the X server told no refresh period";
    ClipWatcher watcher(xvfb_->displayName(), 0, *refreshGrid);
    const auto start = std::chrono::steady_clock::now();
    auto nextUpdate = start;
    auto nextSecond = start + 1s;
    bool nextIsA = false;
    while (std::chrono::steady_clock::now() - start < length && player_.isRunning()) {
        std::this_thread::sleep_until(nextUpdate);
        nextUpdate += kUpdateInterval;
        if (updatesSent % kUpdatesPerShowSwitch == 0) {
            sendState(kSecondOutput, nextIsA ? showA : showB);
            nextIsA = !nextIsA;
            ++showSwitches;
        } else {
            // The rest is what a controller's faders send: looks on both outputs.
            state::GScreenState look;
            const double step = static_cast<double>(updatesSent % 20) / 20;
            if (updatesSent % 2 == 0) {
                look.saturation = 0.8 + 0.2 * step;
                sendState(kFirstOutput, look);
            } else {
                look.brightness = 0.1 * step;
                sendState(kSecondOutput, look);
            }
        }
        ++updatesSent;
        discardReceived();

        const auto now = std::chrono::steady_clock::now();
        if (now >= nextSecond) {
            nextSecond += 1s;
            // A controller renews its subscription; the player drops it after a few seconds.
            subscribe();
            const auto rss = residentKiB(pid);
            rssHighest = std::max(rssHighest, rss.value_or(0));
            if (!rssSettled && now - start >= settling) {
                rssSettled = rss;
            }
        }
        // A controller that falls behind sends its updates late, never in a burst.
        if (now > nextUpdate + 100ms) {
            nextUpdate = now;
        }
    }
    const auto soaked = std::chrono::steady_clock::now() - start;
    const std::optional<long> rssEnd = residentKiB(pid);
    watcher.stop();
    const double endedAt = monotonicSeconds();
    // A player that fell behind answers a scan only once it has worked through the updates
    // still queued.
    const double scanSent = monotonicSeconds();
    const bool answered = scanForAnnouncement({}, 30s).has_value();
    const double scanAnswer = monotonicSeconds() - scanSent;

    const auto figures = watcher.timeline().figures();
    const auto errors = errorLines(playerLog());
    std::cout << "soak: " << std::chrono::duration_cast<std::chrono::seconds>(soaked).count()
              << " s, state updates sent " << updatesSent << " (show switches " << showSwitches
              << ")\n"
              << "soak: RSS start " << rssStart.value_or(-1) << " KiB, after " << settling.count()
              << " s " << rssSettled.value_or(-1) << " KiB, end " << rssEnd.value_or(-1)
              << " KiB, highest " << rssHighest << " KiB\n"
              << "soak: clip refreshes " << static_cast<long>(figures.refreshes)
              << ", missed refreshes " << figures.missedRefreshes << ", skipped frames "
              << figures.skippedFrames << ", picture changes " << figures.changes << "\n"
              << "soak: screen samples " << figures.samples << " (unreadable "
              << figures.unreadableSamples << ")\n"
              << "soak: a scan after the soak answered "
              << (answered ? "after " + std::to_string(std::lround(scanAnswer * 1000)) + " ms"
                           : std::string("not within 30 s"))
              << "\n"
              << "soak: error lines " << errors.size() << "\n";
    for (const auto& line : errors) {
        std::cout << "soak:   " << line << "\n";
    }

    ASSERT_TRUE(player_.isRunning()) << "the player ended during the soak";
    EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();
    ASSERT_TRUE(rssSettled && rssEnd) << "no memory figures";
    // Still playing at the end, not frozen on some frame.
    const auto lastChange = watcher.timeline().lastChange();
    ASSERT_TRUE(lastChange) << "the clip never changed on screen";
    // Not frozen on some frame: the clip still moves on, however slowly a busy machine plays.
    const auto shownIndex = [&] {
        const auto row = sampler().sample(middleRow);
        return row ? counterIndex(*row) : std::nullopt;
    };
    const std::optional<int> shownAtTheEnd = shownIndex();
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto shown = shownIndex();
            return shown && shown != shownAtTheEnd;
        },
        30s))
        << "the clip stood still at the end; it last changed " << endedAt - *lastChange
        << " s before the soak ended";
    if (length >= kLongForm) {
        EXPECT_LE(static_cast<double>(figures.missedRefreshes),
                  figures.refreshes * kAllowedMissedShare);
    }

    const auto ending = player_.stop(SIGTERM, kStopTimeout);
    EXPECT_EQ(ending.exitCode, std::optional<int>(0))
        << "ended by signal " << ending.signal.value_or(0);

    if (kSanitizerBuild) {
        GTEST_SKIP() << "resident memory is checked in an optimised build";
    }
    const double allowed = length >= kLongForm ? kAllowedGrowth : kAllowedShortRunGrowth;
    EXPECT_LE(static_cast<double>(*rssEnd), static_cast<double>(*rssSettled) * (1 + allowed))
        << "the player grew after settling";
}

}  // namespace
}  // namespace tolvane::e2e
