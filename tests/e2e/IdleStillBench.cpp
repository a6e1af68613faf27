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

// What one output showing a still costs, as a share of one core over 15 s, against an idle
// process measured in the same run (and, when TOLVANE_IDLE_BENCH_BASELINE names another build
// of the player, against that build, alternated round by round). A figure for the record, run
// by `make bench-idle`; the test suite skips it.

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto kWindow = 15s;
constexpr int kRounds = 3;

// The processor seconds of `sleep` over the window: what an idle process costs here.
double idleProcessSeconds() {
    return processorSecondsOfRun({"sleep", std::to_string(std::chrono::seconds(kWindow).count())})
        .value_or(-1);
}

class IdleStillBench : public ScreenFixture {
  protected:
    IdleStillBench() { screenSize_ = "1920x1080x24"; }

    void SetUp() override {
        if (std::getenv("TOLVANE_IDLE_BENCH") == nullptr) {
            GTEST_SKIP() << "a figure for the record: make bench-idle";
        }
        ScreenFixture::SetUp();
    }

    // Starts `program` showing the still on its one output; why it could not, or nothing.
    std::string startShowingStill(const std::string& program) {
        if (auto failure = player_.start(program, remoteControlArguments(), playerEnvironment(),
                                         folder_ / "player.log");
            !failure.empty()) {
            return failure;
        }
        info_ = scanForAnnouncement([](const state::GNodeInfo& info) {
            return info.screens.size() == 1 &&
                   info.screens.begin()->second.refreshRate.value_or(0) > 0;
        });
        if (!info_ || !info_->screens.contains(kFirstOutput)) {
            return "the player announced no presenting output";
        }
        subscribe();
        sendState(kFirstOutput,
                  showState({{"still", mediaLayer(model::LayerKind::imageFile, "still.png")}}));
        if (!waitUntilShown({kFirstOutput}, 1)) {
            return "the still was not shown";
        }
        // The loading title fades out; then nothing moves.
        std::this_thread::sleep_for(3s);
        return {};
    }

    // The share of one core `program` used over the window while showing the still.
    double measure(const std::string& program, const std::string& label) {
        const std::string failure = startShowingStill(program);
        EXPECT_EQ(failure, "") << label;
        if (!failure.empty()) {
            return -1;
        }
        const pid_t pid = player_.pid();
        const auto ticksBefore = threadTicks(pid);
        const auto before = processorSeconds(pid);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kWindow);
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
};

TEST_F(IdleStillBench, OneOutputShowingAStillFor15s) {
    if (kSanitizerBuild) {
        GTEST_SKIP() << "a sanitizer build's speed tells nothing of the player's";
    }
    serveStill("still.png", 0x3366CC);
    const char* baseline = std::getenv("TOLVANE_IDLE_BENCH_BASELINE");
    std::vector<double> player;
    std::vector<double> other;
    std::vector<double> idle;
    for (int round = 0; round < kRounds; ++round) {
        player.push_back(measure(TOLVANE_PLAYER_PATH, "player"));
        if (baseline) {
            other.push_back(measure(baseline, "baseline"));
        }
        idle.push_back(idleProcessSeconds() / std::chrono::seconds(kWindow).count());
        std::printf("idle     %.3f %% of a core (sleep)\n", 100 * idle.back());
    }
    const auto mean = [](const std::vector<double>& v) {
        return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / v.size();
    };
    std::printf(
        "one output showing a still, %d rounds of %lld s: player %.3f %%, idle process "
        "%.3f %%",
        kRounds, static_cast<long long>(std::chrono::seconds(kWindow).count()), 100 * mean(player),
        100 * mean(idle));
    if (baseline) {
        std::printf(", baseline build %.3f %%", 100 * mean(other));
    }
    std::printf(" of a core\n");
}

}  // namespace
}  // namespace tolvane::e2e
