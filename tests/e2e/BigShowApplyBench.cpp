#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "BigShowRequest.h"
#include "PlayerFixture.h"
#include "ProcessStats.h"
#include "ScanProbe.h"
#include "wire/LargeShow.h"

// The figures of `make bench-show-apply`: what applying a show of blank slides (one blank layer
// a slide, sent as one state-update in plain JSON to the HTTP command route, opened at its last
// slide) costs a freshly started player. Each show goes to a player of its own, started
// without a stored state:
// - the time from the accepted request to the announcement of the show's last slide, for
//   10,000 and 30,000 slides, and their ratio (3 when applying grows linearly);
// - the longest time the player's main thread gave no answer to scans sent every 20 ms while
//   it applied the 30,000 slides;
// - how long the player takes to end on SIGTERM sent 300 ms into applying 30,000 slides;
// - the resident memory that 100,000 slides add to the idle player, once the show is up.

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kProbeInterval = 20ms;

struct ApplyFigures {
    double seconds = 0;
    double longestGapSeconds = 0;
    ShowMemory memory;
};

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

class BigShowApplyBench : public PlayerFixture {
  protected:
    // A fresh player: the stored show of an earlier one would come back at start.
    void startFreshPlayer() {
        if (player_.isRunning()) {
            player_.stop(SIGTERM, kStopTimeout);
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path())) {
            if (entry.is_regular_file() && entry.path().extension() == ".playerstate") {
                std::filesystem::remove(entry.path());
            }
        }
        ASSERT_EQ(startPlayer(), "");
        ASSERT_TRUE(scanForBothOutputs()) << "no announcement listed two presenting outputs";
    }

    void applyShow(int count, ApplyFigures& figures) {
        ASSERT_NO_FATAL_FAILURE(startFreshPlayer());
        const std::string body = stateUpdateBody(wire::testing::blankLayerShow(count));
        std::this_thread::sleep_for(2s);
        const auto idle = residentKiB(player_.pid());
        ASSERT_TRUE(idle);
        ScanProbe probe(kControlPort, kProbeInterval);
        ASSERT_TRUE(probe.waitForAnswer([](const state::GNodeInfo&) { return true; }, 30s));
        const auto reply = postStateUpdate(kHttpPort, body);
        ASSERT_TRUE(reply && reply->status == 200)
            << (reply ? std::to_string(reply->status) + " " + reply->body : "no answer");
        const auto sent = Clock::now();
        const auto shown = probe.waitForAnswer(
            [&](const state::GNodeInfo& info) {
                const auto screen = info.screens.find("Mac");
                return screen != info.screens.end() && screen->second.slideNumber == count;
            },
            600s);
        ASSERT_TRUE(shown) << "the show never came up";
        probe.stop();
        figures.seconds = secondsBetween(sent, *shown);
        figures.longestGapSeconds = std::chrono::duration<double>(probe.longestGap()).count();
        const auto memory = settledShowMemory(player_.pid(), *idle);
        ASSERT_TRUE(memory);
        figures.memory = *memory;
        std::printf(
            "%d slides (%zu bytes of JSON): up in %.2f s; longest unanswered stretch %.3f s; "
            "resident %.1f MiB idle, %.1f MiB with the show (+%.1f MiB), %.1f MiB at the "
            "peak\n",
            count, body.size(), figures.seconds, figures.longestGapSeconds, figures.memory.idleMiB,
            figures.memory.withShowMiB, figures.memory.withShowMiB - figures.memory.idleMiB,
            figures.memory.peakMiB);
    }

    // Seconds from SIGTERM, sent while the show is being applied, to the player's end.
    void endWhileApplying(int count, double& seconds) {
        ASSERT_NO_FATAL_FAILURE(startFreshPlayer());
        const auto reply =
            postStateUpdate(kHttpPort, stateUpdateBody(wire::testing::blankLayerShow(count)));
        ASSERT_TRUE(reply && reply->status == 200)
            << (reply ? std::to_string(reply->status) + " " + reply->body : "no answer");
        std::this_thread::sleep_for(300ms);
        const auto signalled = Clock::now();
        ::kill(player_.pid(), SIGTERM);
        const auto ending = player_.waitForExit(kStopTimeout);
        seconds = secondsBetween(signalled, Clock::now());
        std::printf("SIGTERM 0.3 s into applying %d slides: %s after %.2f s\n", count,
                    ending ? "ended" : "still running", seconds);
    }
};

TEST_F(BigShowApplyBench, Figures) {
    if (std::getenv("TOLVANE_SHOW_APPLY_BENCH") == nullptr) {
        GTEST_SKIP() << "figures for the record: make bench-show-apply";
    }
    ApplyFigures ten, thirty, hundred;
    ASSERT_NO_FATAL_FAILURE(applyShow(10000, ten));
    ASSERT_NO_FATAL_FAILURE(applyShow(30000, thirty));
    double sigterm = 0;
    ASSERT_NO_FATAL_FAILURE(endWhileApplying(30000, sigterm));
    ASSERT_NO_FATAL_FAILURE(applyShow(100000, hundred));
    std::printf(
        "applying 30,000 slides took %.2fx the time of 10,000 (linear: 3x); the main thread "
        "was held for at most %.3f s at a stretch by 30,000 slides and %.3f s by 100,000; "
        "SIGTERM ended the player %.2f s into 30,000; 100,000 slides added %.1f MiB to the "
        "idle player (%.0f bytes a slide)\n",
        thirty.seconds / ten.seconds, thirty.longestGapSeconds, hundred.longestGapSeconds, sigterm,
        hundred.memory.withShowMiB - hundred.memory.idleMiB,
        (hundred.memory.withShowMiB - hundred.memory.idleMiB) * 1048576 / 100000);
}

}  // namespace
}  // namespace tolvane::e2e
