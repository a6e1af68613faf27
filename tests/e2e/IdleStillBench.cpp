#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numeric>
#include <thread>

#include "ProcessStats.h"
#include "ScreenFixture.h"

// What a player at rest costs, as a share of one core, against an idle process measured in the
// same run (and, when TOLVANE_IDLE_BENCH_BASELINE names another build of the player, against
// that build, alternated round by round): one output showing a still, over 15 s; and two
// outputs, one showing a still and the other its waiting screen, over the 10 s that follow the
// first 5 s after the still came up. Figures for the record, run by `make bench-idle`; the test
// suite skips them.

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 3;

// The processor seconds of `sleep` over `window`: what an idle process costs here.
double idleProcessSeconds(std::chrono::seconds window) {
    return processorSecondsOfRun({"sleep", std::to_string(window.count())}).value_or(-1);
}

// One way of leaving the player at rest.
struct Rest {
    const char* name;
    // The outputs the player has; the first shows the still, any other its waiting screen.
    std::size_t outputs;
    // From the still on screen to the start of the measurement, and the measurement.
    std::chrono::seconds settle;
    std::chrono::seconds window;
};

constexpr Rest kOneStill{"one output showing a still", 1, 3s, 15s};
constexpr Rest kStillAndWaitingScreen{"a still and a waiting screen", 2, 5s, 10s};

class IdleStillBench : public ScreenFixture {
  protected:
    IdleStillBench() { screenSize_ = "1920x1080x24"; }

    void SetUp() override {
        if (std::getenv("TOLVANE_IDLE_BENCH") == nullptr) {
            GTEST_SKIP() << "a figure for the record: make bench-idle";
        }
        ScreenFixture::SetUp();
    }

    // Starts `program` and shows the still on its first output, leaving the others alone; why
    // it could not, or nothing.
    std::string startAtRest(const std::string& program, const Rest& rest) {
        if (auto failure = player_.start(program, remoteControlArguments(), playerEnvironment(),
                                         folder_ / "player.log");
            !failure.empty()) {
            return failure;
        }
        info_ = scanForAnnouncement([&](const state::GNodeInfo& info) {
            if (info.screens.size() != rest.outputs) {
                return false;
            }
            for (const auto& [name, screen] : info.screens) {
                if (screen.refreshRate.value_or(0) <= 0) {
                    return false;
                }
            }
            return true;
        });
        if (!info_ || !info_->screens.contains(kFirstOutput)) {
            return "the player announced no presenting outputs";
        }
        subscribe();
        sendState(kFirstOutput,
                  showState({{"still", mediaLayer(model::LayerKind::imageFile, "still.png")}}));
        if (!waitUntilShown({kFirstOutput}, 1)) {
            return "the still was not shown";
        }
        // The loading title fades out; then nothing moves.
        std::this_thread::sleep_for(rest.settle);
        return {};
    }

    // The share of one core `program` used over the window at rest.
    double measure(const std::string& program, const std::string& label, const Rest& rest) {
        const std::string failure = startAtRest(program, rest);
        EXPECT_EQ(failure, "") << label;
        if (!failure.empty()) {
            player_.stop(SIGTERM, kStopTimeout);
            return -1;
        }
        const pid_t pid = player_.pid();
        const auto ticksBefore = threadTicks(pid);
        const auto before = processorSeconds(pid);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(rest.window);
        const auto after = processorSeconds(pid);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto ticksAfter = threadTicks(pid);
        player_.stop(SIGTERM, kStopTimeout);
        if (!before || !after) {
            return -1;
        }
        const double share = (*after - *before) / wall;
        std::printf("%-8s %.3f %% of a core;", label.c_str(), 100 * share);
        const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
        for (const auto& [name, ticks] : ticksAfter) {
            const auto was = ticksBefore.find(name);
            const long spent = ticks - (was == ticksBefore.end() ? 0 : was->second);
            if (spent > 0) {
                std::printf(" [%s] %.2f %%", name.c_str(), 100 * spent / tick / wall);
            }
        }
        std::printf("\n");
        return share;
    }

    void run(const Rest& rest) {
        if (kSanitizerBuild) {
            GTEST_SKIP() << "a sanitizer build's speed tells nothing of the player's";
        }
        serveStill("still.png", 0x3366CC);
        const char* baseline = std::getenv("TOLVANE_IDLE_BENCH_BASELINE");
        std::vector<double> player;
        std::vector<double> other;
        std::vector<double> idle;
        for (int round = 0; round < kRounds; ++round) {
            player.push_back(measure(TOLVANE_PLAYER_PATH, "player", rest));
            if (baseline) {
                other.push_back(measure(baseline, "baseline", rest));
            }
            idle.push_back(idleProcessSeconds(rest.window) / rest.window.count());
            std::printf("idle     %.3f %% of a core (sleep)\n", 100 * idle.back());
        }
        const auto mean = [](const std::vector<double>& v) {
            return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / v.size();
        };
        std::printf(
            "%s, %d rounds of %lld s from %lld s after the still: player %.3f %%, idle "
            "process %.3f %%",
            rest.name, kRounds, static_cast<long long>(rest.window.count()),
            static_cast<long long>(rest.settle.count()), 100 * mean(player), 100 * mean(idle));
        if (baseline) {
            std::printf(", baseline build %.3f %%", 100 * mean(other));
        }
        std::printf(" of a core\n");
    }
};

// The X server's screen split into two monitors: the player opens an output on each.
class IdleTwoOutputBench : public IdleStillBench {
  protected:
    IdleTwoOutputBench() { screenSize_ = output::testing::XvfbServer::twoMonitorScreen; }
};

TEST_F(IdleStillBench, OneOutputShowingAStillFor15s) {
    run(kOneStill);
}

TEST_F(IdleTwoOutputBench, AStillAndAWaitingScreenFor10sAfter5s) {
    run(kStillAndWaitingScreen);
}

}  // namespace
}  // namespace tolvane::e2e
