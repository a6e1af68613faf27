#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
//   10,000 and 30,000 slides, and their ratio (3 when applying grows linearly), also from the
//   start of sending;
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
    // From the accepted request, and from the start of sending it (its decode included).
    double seconds = 0;
    double secondsFromSending = 0;
    double longestGapSeconds = 0;
    ShowMemory memory;
};

constexpr int kRounds = 5;

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median times of the rounds; the longest stretch is the longest of all rounds.
ApplyFigures median(const std::vector<ApplyFigures>& rounds) {
    ApplyFigures middle;
    std::vector<double> fromRequest, fromSending;
    for (const auto& round : rounds) {
        middle.longestGapSeconds = std::max(middle.longestGapSeconds, round.longestGapSeconds);
        fromRequest.push_back(round.seconds);
        fromSending.push_back(round.secondsFromSending);
    }
    middle.seconds = medianOf(fromRequest);
    middle.secondsFromSending = medianOf(fromSending);
    return middle;
}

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
        const auto sending = Clock::now();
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
        figures.secondsFromSending = secondsBetween(sending, *shown);
        figures.longestGapSeconds = std::chrono::duration<double>(probe.longestGap()).count();
        const auto memory = settledShowMemory(player_.pid(), *idle);
        ASSERT_TRUE(memory);
        figures.memory = *memory;
        std::printf(
            "%d slides (%zu bytes of JSON): up in %.2f s (%.2f s from sending); longest "
            "unanswered stretch %.3f s; resident %.1f MiB idle, %.1f MiB with the show (+%.1f MiB), %.1f MiB at the "
            "peak\n",
            count, body.size(), figures.seconds, figures.secondsFromSending,
            figures.longestGapSeconds, figures.memory.idleMiB,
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
    // A show of 10,000 slides is up in a few tenths of a second, so one round's ratio moves
    // with the scans' 20 ms steps and the machine's load: the ratio is that of the medians of
    // five rounds, taken in turn. From the start of sending, the decode of the JSON counts too.
    ApplyFigures ten, thirty, hundred;
    std::vector<ApplyFigures> tens(kRounds), thirties(kRounds);
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_NO_FATAL_FAILURE(applyShow(10000, tens[round]));
        ASSERT_NO_FATAL_FAILURE(applyShow(30000, thirties[round]));
    }
    ten = median(tens);
    thirty = median(thirties);
    double sigterm = 0;
    ASSERT_NO_FATAL_FAILURE(endWhileApplying(30000, sigterm));
    ASSERT_NO_FATAL_FAILURE(applyShow(100000, hundred));
    std::printf(
        "applying 30,000 slides took %.2fx the time of 10,000 (medians of %d rounds: %.2f s and "
        "%.2f s; linear: 3x), %.2fx from the start of sending (%.2f s and %.2f s); the main thread was held for at most %.3f s at a stretch by "
        "30,000 slides and %.3f s by 100,000; "
        "SIGTERM ended the player %.2f s into 30,000; 100,000 slides added %.1f MiB to the "
        "idle player (%.0f bytes a slide)\n",
        thirty.seconds / ten.seconds, kRounds, ten.seconds, thirty.seconds,
        thirty.secondsFromSending / ten.secondsFromSending, ten.secondsFromSending,
        thirty.secondsFromSending,
        thirty.longestGapSeconds, hundred.longestGapSeconds, sigterm,
        hundred.memory.withShowMiB - hundred.memory.idleMiB,
        (hundred.memory.withShowMiB - hundred.memory.idleMiB) * 1048576 / 100000);
}

}  // namespace
}  // namespace tolvane::e2e
