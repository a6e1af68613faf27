#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "MpvWindow.h"
#include "ProcessStats.h"
#include "ScreenFixture.h"
#include "StatusPageCounts.h"
#include "media/player/Fixtures.h"

// What playing 1080p30 H.264 with sound costs the player against mpv's OpenGL output on the
// same software GL, the two alternated round by round in one run: one output, and two outputs
// each playing a clip of its own. Counted: the processor time (user and system) of the player's
// or mpv's processes alone, and apart from it the X server's over the same window, since with a
// software GL the client draws and the server only copies. Figures for the record, never judged
// here: `make bench-playback` runs it; the test suite skips it.

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

constexpr int kPlaybackRounds = 3;
// What starting to play costs (opening, the first pictures, the loading title) is left out.
constexpr auto kWarmUp = 5s;

// 75 s of 1920x1080 H.264 at 30 frames a second from ffmpeg's `pattern` source, with stereo
// AAC sound: a window of a minute fits after the warm-up without the clip looping.
std::filesystem::path fullHdClip75s(const std::string& pattern, int toneHz) {
    const std::string tone = std::to_string(toneHz);
    return media::testing::generate(
        "fullhd30-sound-75s-" + pattern + ".mp4",
        "-f lavfi -i " + pattern + "=s=1920x1080:r=30:d=75 -f lavfi -i sine=f=" + tone +
            ":d=75:r=48000 -ac 2 -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p -c:a aac "
            "-shortest");
}

// Processor time spent by a set of processes and by the X server over one window.
class Meter {
  public:
    Meter(std::vector<pid_t> processes, pid_t server)
        : processes_(std::move(processes)), server_(server) {
        processSeconds_ = seconds(processes_);
        serverSeconds_ = seconds({server_});
        for (pid_t pid : processes_) {
            for (const auto& [name, ticks] : threadTicks(pid)) {
                threadTicks_[name] -= ticks;
            }
        }
        start_ = std::chrono::steady_clock::now();
    }

    struct Spent {
        double wall = 0;
        double processes = 0;  // seconds of processor time
        double server = 0;
        std::map<std::string, double> threads;  // share of a core by thread name
        double presented = 0;                   // pictures presented on all outputs together
    };
    Spent finish() {
        Spent spent;
        spent.wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        spent.processes = seconds(processes_) - processSeconds_;
        spent.server = seconds({server_}) - serverSeconds_;
        for (pid_t pid : processes_) {
            for (const auto& [name, ticks] : threadTicks(pid)) {
                threadTicks_[name] += ticks;
            }
        }
        const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
        for (const auto& [name, ticks] : threadTicks_) {
            spent.threads[name] = ticks / tick / spent.wall;
        }
        return spent;
    }

  private:
    static double seconds(const std::vector<pid_t>& pids) {
        double total = 0;
        for (pid_t pid : pids) {
            total += processorSeconds(pid).value_or(0);
        }
        return total;
    }

    std::vector<pid_t> processes_;
    pid_t server_;
    double processSeconds_ = 0;
    double serverSeconds_ = 0;
    std::map<std::string, long> threadTicks_;
    std::chrono::steady_clock::time_point start_;
};

// The threads that took at least 1 % of a core, busiest first.
std::string busiestThreads(const std::map<std::string, double>& threads) {
    std::vector<std::pair<double, std::string>> busy;
    for (const auto& [name, share] : threads) {
        if (share >= 0.01) {
            busy.emplace_back(share, name);
        }
    }
    std::sort(busy.rbegin(), busy.rend());
    std::string text;
    for (const auto& [share, name] : busy) {
        char item[96];
        std::snprintf(item, sizeof item, " [%s] %.1f%%", name.c_str(), 100 * share);
        text += item;
    }
    return text;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One clip shown on one monitor: by the player on its output, by mpv in a window there.
struct ClipOnMonitor {
    const char* output;
    MonitorArea monitor;
    std::filesystem::path clip;
};

class PlaybackBench : public ScreenFixture {
  protected:
    void SetUp() override {
        if (std::getenv("TOLVANE_PLAYBACK_BENCH") == nullptr) {
            GTEST_SKIP() << "a figure for the record: make bench-playback";
        }
        if (kSanitizerBuild) {
            GTEST_SKIP() << "a sanitizer build's speed tells nothing of the player's";
        }
        ScreenFixture::SetUp();
    }

    // The player playing each clip on its output over `window`; what it spent, with each
    // output's presented pictures and missed refreshes over the window printed.
    Meter::Spent measurePlayer(const std::vector<ClipOnMonitor>& clips,
                               std::chrono::seconds window) {
        const std::string failure = startPlayerPlaying(clips);
        EXPECT_EQ(failure, "");
        if (!failure.empty()) {
            return {};
        }
        std::this_thread::sleep_for(kWarmUp);
        const auto countsBefore = outputCounts(clips);
        Meter meter({player_.pid()}, xvfb_->pid());
        std::this_thread::sleep_for(window);
        Meter::Spent spent = meter.finish();
        const auto countsAfter = outputCounts(clips);
        player_.stop(SIGTERM, kStopTimeout);
        for (const ClipOnMonitor& clip : clips) {
            const auto before = countsBefore.find(clip.output);
            const auto after = countsAfter.find(clip.output);
            if (before == countsBefore.end() || after == countsAfter.end()) {
                ADD_FAILURE() << "no presented-frame counts for " << clip.output;
                continue;
            }
            std::printf(
                "  player output %-6s presented %lld pictures (%.1f a second), missed %lld "
                "refreshes\n",
                clip.output, static_cast<long long>(after->second.first - before->second.first),
                (after->second.first - before->second.first) / spent.wall,
                static_cast<long long>(after->second.second - before->second.second));
            spent.presented += after->second.first - before->second.first;
        }
        report("player", spent);
        return spent;
    }

    // mpv in a window on each clip's monitor, one process each, over `window`.
    Meter::Spent measureMpv(const std::vector<ClipOnMonitor>& clips, std::chrono::seconds window) {
        std::vector<std::unique_ptr<MpvWindow>> windows;
        std::vector<pid_t> pids;
        for (const ClipOnMonitor& clip : clips) {
            auto& mpv = windows.emplace_back(std::make_unique<MpvWindow>());
            const std::string geometry = "--geometry=" + std::to_string(clip.monitor.width) + "x" +
                                         std::to_string(clip.monitor.height) + "+" +
                                         std::to_string(clip.monitor.x) + "+0";
            const std::string failure = mpv->start(clip.clip, {geometry, "--no-border"},
                                                   playerEnvironment(), folder_.path());
            EXPECT_EQ(failure, "");
            if (!failure.empty()) {
                return {};
            }
            pids.push_back(mpv->pid());
        }
        std::this_thread::sleep_for(kWarmUp);
        const auto before = mpvCounts(windows);
        Meter meter(pids, xvfb_->pid());
        std::this_thread::sleep_for(window);
        Meter::Spent spent = meter.finish();
        const auto after = mpvCounts(windows);
        for (std::size_t index = 0; index < windows.size(); ++index) {
            const double played = after[index][0] - before[index][0];
            const double dropped = after[index][1] - before[index][1];
            std::printf(
                "  mpv window %zu: played %.0f pictures, presented %.0f (%.1f a second); dropped "
                "by the output %.0f, by the decoder %.0f, delayed %.0f\n",
                index + 1, played, played - dropped, (played - dropped) / spent.wall, dropped,
                after[index][2] - before[index][2], after[index][3] - before[index][3]);
            spent.presented += played - dropped;
            windows[index]->stop();
        }
        report("mpv", spent);
        return spent;
    }

    // Both contenders alternated for kPlaybackRounds rounds; the figures printed.
    void compare(const std::string& title, const std::vector<ClipOnMonitor>& clips,
                 std::chrono::seconds window) {
        // Under load a contender presents fewer pictures than the clips hold (mpv drops them,
        // the player misses refreshes), so the processor time per picture presented is
        // reported beside the plain ratio.
        std::vector<double> ratios, perPictureRatios, playerShares, mpvShares, playerServer,
            mpvServer;
        for (int round = 1; round <= kPlaybackRounds; ++round) {
            std::printf("round %d:\n", round);
            const auto player = measurePlayer(clips, window);
            const auto mpv = measureMpv(clips, window);
            if (player.wall <= 0 || mpv.wall <= 0) {
                return;
            }
            playerShares.push_back(player.processes / player.wall);
            mpvShares.push_back(mpv.processes / mpv.wall);
            playerServer.push_back(player.server / player.wall);
            mpvServer.push_back(mpv.server / mpv.wall);
            ratios.push_back(playerShares.back() / mpvShares.back());
            const double playerPerPicture = player.processes / std::max(player.presented, 1.0);
            const double mpvPerPicture = mpv.processes / std::max(mpv.presented, 1.0);
            perPictureRatios.push_back(playerPerPicture / mpvPerPicture);
            std::printf(
                "  round %d: player/mpv CPU %.2fx; per picture presented %.1f ms / %.1f ms = "
                "%.2fx\n",
                round, ratios.back(), 1000 * playerPerPicture, 1000 * mpvPerPicture,
                perPictureRatios.back());
            std::fflush(stdout);
        }
        std::printf("%s, %d rounds of %lld s alternated: player/mpv CPU median %.2fx (",
                    title.c_str(), kPlaybackRounds, static_cast<long long>(window.count()), median(ratios));
        for (std::size_t index = 0; index < ratios.size(); ++index) {
            std::printf("%s%.2f", index ? ", " : "", ratios[index]);
        }
        std::printf("); per picture presented median %.2fx (", median(perPictureRatios));
        for (std::size_t index = 0; index < perPictureRatios.size(); ++index) {
            std::printf("%s%.2f", index ? ", " : "", perPictureRatios[index]);
        }
        std::printf(
            "); median %% of a core: player %.1f, mpv %.1f; Xvfb beside the player %.1f, "
            "beside mpv %.1f\n",
            100 * median(playerShares), 100 * median(mpvShares), 100 * median(playerServer),
            100 * median(mpvServer));
    }

  private:
    std::string startPlayerPlaying(const std::vector<ClipOnMonitor>& clips) {
        if (auto failure = startPlayer(); !failure.empty()) {
            return failure;
        }
        info_ = scanForAnnouncement([&](const state::GNodeInfo& info) {
            bool presenting = info.screens.size() == clips.size();
            for (const auto& [name, screen] : info.screens) {
                presenting = presenting && screen.refreshRate.value_or(0) > 0;
            }
            return presenting;
        });
        if (!info_) {
            return "the player did not announce its outputs presenting";
        }
        subscribe();
        std::map<std::string, state::GScreenState> states;
        std::vector<std::string> outputs;
        for (const ClipOnMonitor& clip : clips) {
            state::GScreenState playing;
            playing.compstate = oneSlideShow("clip", offerMedium(clip.clip), true);
            playing.slideNumber = 1;
            playing.playing = true;
            states[clip.output] = playing;
            outputs.push_back(clip.output);
        }
        sendStates(*info_, states);
        if (!waitUntilShown(outputs, 1)) {
            return "the clips were not shown";
        }
        return {};
    }

    // Each output's presented pictures and missed refreshes as the status page shows them.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> outputCounts(
        const std::vector<ClipOnMonitor>& clips) {
        std::map<std::string, std::pair<std::int64_t, std::int64_t>> counts;
        if (!info_) {
            return counts;
        }
        for (const ClipOnMonitor& clip : clips) {
            const auto screen = info_->screens.find(clip.output);
            if (screen == info_->screens.end()) {
                continue;
            }
            if (const auto page = pageCounts(kHttpPort, screen->second.name.value_or("?"))) {
                counts[clip.output] = {page->presented, page->missed};
            }
        }
        return counts;
    }

    // Per window: pictures shown so far, dropped by the output, by the decoder, and delayed.
    static std::vector<std::array<double, 4>> mpvCounts(
        const std::vector<std::unique_ptr<MpvWindow>>& windows) {
        std::vector<std::array<double, 4>> counts;
        for (const auto& mpv : windows) {
            counts.push_back({mpv->property("estimated-frame-number").value_or(-1),
                              mpv->property("frame-drop-count").value_or(-1),
                              mpv->property("decoder-frame-drop-count").value_or(-1),
                              mpv->property("vo-delayed-frame-count").value_or(-1)});
        }
        return counts;
    }

    static void report(const char* who, const Meter::Spent& spent) {
        std::printf("  %-6s %.1f %% of a core; Xvfb beside it %.1f %%;%s\n", who,
                    100 * spent.processes / spent.wall, 100 * spent.server / spent.wall,
                    busiestThreads(spent.threads).c_str());
        std::fflush(stdout);
    }
};

class OneOutputPlaybackBench : public PlaybackBench {
  protected:
    OneOutputPlaybackBench() { screenSize_ = "1920x1080x24"; }
};

TEST_F(OneOutputPlaybackBench, FullHdClipWithSoundAgainstMpv) {
    compare("1080p30 H.264 with sound on one 1080p60 output",
            {{kFirstOutput, kFirstMonitor, fullHdClip75s("testsrc2", 440)}}, 30s);
}

using TwoOutputPlaybackBench = PlaybackBench;

TEST_F(TwoOutputPlaybackBench, AFullHdClipWithSoundOnEachOutputAgainstTwoMpvWindows) {
    compare("two 1080p60 outputs each playing its own 1080p30 H.264 clip with sound",
            {{kFirstOutput, kFirstMonitor, fullHdClip75s("testsrc2", 440)},
             {kSecondOutput, kSecondMonitor, fullHdClip75s("testsrc", 660)}},
            60s);
}

}  // namespace
}  // namespace tolvane::e2e
