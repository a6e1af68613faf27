#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "BigShowRequest.h"
#include "CpuQuota.h"
#include "DatagramWitnesses.h"
#include "ForgedFlood.h"
#include "PlayerFixture.h"
#include "remote/RecordBomb.h"
#include "wire/LargeShow.h"

// Large shows over the HTTP route with the player held to a share of one core by a CPU cgroup
// quota (a slower venue computer, or one busy playing), as a controller sends them: one blank
// layer a slide, plain JSON, from the controller's address. Each show must be answered 200 and
// come up, and the datagrams beside them must be answered within their bounds (a newcomer's
// scan within 1 s, a served controller's state announced within 3 s, no subscribed controller
// 3 s without an announcement), or the bench fails:
// TOLVANE_SHOW_QUOTA_BENCH=1 e2e_bound_tests --gtest_filter='ShowUnderQuotaBench.*' (root, with
// cgroup v1's CPU controller at /sys/fs/cgroup/cpu).

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr double kScanLimit = 1;   // seconds a newcomer's scan may wait for its answer
constexpr auto kStateLimit = 3s;   // a served controller's state, until it is announced
constexpr auto kShowLimit = 600s;  // a show, until it comes up
constexpr double kAnnouncementGapLimit = 3;  // seconds a subscribed controller goes without one

class ShowUnderQuotaBench : public PlayerFixture {
  protected:
    void SetUp() override {
        if (std::getenv("TOLVANE_SHOW_QUOTA_BENCH") == nullptr) {
            GTEST_SKIP() << "figures for the record, with a CPU cgroup quota";
        }
        PlayerFixture::SetUp();
        ASSERT_EQ(startPlayer(), "");
        const auto info = scanForBothOutputs();
        ASSERT_TRUE(info) << "no announcement listed two presenting outputs";
        ASSERT_TRUE(muteBothOutputs(*info)) << "the outputs did not take the controller's state";
        info_ = *info;
    }

    bool comesUp(int slides) {
        return scanForAnnouncement(
                   [slides](const state::GNodeInfo& info) {
                       return showsSlide(info, "Mac", slides);
                   },
                   kShowLimit)
            .has_value();
    }

    // POSTs `rounds` shows of about `slides` slides one after another (one fewer each round,
    // so that each is seen to come up) and waits for each to come up.
    void postShows(const char* what, int slides, int rounds) {
        int taken = 0;
        int applied = 0;
        for (int round = 0; round < rounds; ++round) {
            const int count = slides - round;
            const std::string body = stateUpdateBody(wire::testing::blankLayerShow(count));
            const auto sent = Steady::now();
            const auto reply = postStateUpdate(kHttpPort, body);
            const double answered = std::chrono::duration<double>(Steady::now() - sent).count();
            const int status = reply ? reply->status : 0;
            const bool up = status == 200 && comesUp(count);
            taken += status == 200;
            applied += up;
            const double done = std::chrono::duration<double>(Steady::now() - sent).count();
            std::printf("%s: %d slides, %.1f MB: %d after %.1f s, %s after %.1f s\n", what, count,
                        double(body.size()) / 1e6, status, answered, up ? "applied" : "not applied",
                        done);
            std::fflush(stdout);
        }
        std::printf("%s: %d of %d answered 200, %d of %d applied\n", what, taken, rounds, applied,
                    rounds);
        EXPECT_EQ(taken, rounds) << "a show was refused";
        EXPECT_EQ(applied, rounds) << "a show was taken but did not come up";
    }

    // Two shows of about `slides` slides for the first output POSTed 0.3 s apart, the second
    // while the first is read, beside a newcomer scanning from 127.0.0.3 and a served
    // controller at 127.0.0.4 setting the second output's gamma about once a second. Both
    // shows must be answered 200 and come up (the first until the second replaces it, as the
    // witnesses' announcements show); the scans and states are measured from the first POST
    // until the second show is up (at least 8 s).
    void twoShowsBesideDatagrams(const char* what, int slides) {
        std::string other;
        for (const auto& [output, screen] : info_.screens) {
            other = output == "Mac" ? other : output;
        }
        ASSERT_FALSE(other.empty());
        SlidesSeen seen;
        ServedControllerStates served("127.0.0.4", kControlPort, info_.guid, other, seen);
        ASSERT_TRUE(served.ready()) << "the second controller's first state was not shown";
        const std::string first = stateUpdateBody(wire::testing::blankLayerShow(slides));
        const std::string second = stateUpdateBody(wire::testing::blankLayerShow(slides - 1));

        NewcomerScans newcomer("127.0.0.3", kControlPort, seen);
        served.start(kStateLimit);
        const auto started = Steady::now();
        auto firstReply =
            std::async(std::launch::async, [&] { return postStateUpdate(kHttpPort, first); });
        std::this_thread::sleep_for(300ms);
        auto secondReply =
            std::async(std::launch::async, [&] { return postStateUpdate(kHttpPort, second); });
        const auto statusOf = [](auto& reply) {
            const auto got = reply.get();
            return got ? got->status : 0;
        };
        const int firstStatus = statusOf(firstReply);
        const int secondStatus = statusOf(secondReply);
        const bool secondUp = secondStatus == 200 && comesUp(slides - 1);
        std::this_thread::sleep_until(started + 8s);
        newcomer.stop();
        served.stop();
        const bool bothUp = firstStatus == 200 && seen.saw("Mac", slides) && secondUp;
        const double seconds = std::chrono::duration<double>(Steady::now() - started).count();

        std::printf(
            "%s: shows of %.1f and %.1f MB answered %d and %d, %s; over %.1f s, scans not "
            "answered within 1 s: %s; states not announced within 3 s: %s\n",
            what, double(first.size()) / 1e6, double(second.size()) / 1e6, firstStatus,
            secondStatus, bothUp ? "both applied" : "not both applied", seconds,
            newcomer.times().describe(kScanLimit).c_str(),
            served.times().describe(std::chrono::duration<double>(kStateLimit).count()).c_str());
        std::fflush(stdout);
        EXPECT_EQ(firstStatus, 200);
        EXPECT_EQ(secondStatus, 200);
        EXPECT_TRUE(bothUp) << "the shows did not both come up";
        EXPECT_EQ(newcomer.times().lateOrMissing(kScanLimit), 0)
            << "a scan was not answered within 1 s";
        EXPECT_EQ(served.times().lateOrMissing(std::chrono::duration<double>(kStateLimit).count()),
                  0)
            << "a state was not announced within 3 s";
        ASSERT_TRUE(player_.isRunning()) << "the player ended";
    }

    // Two shows of about `slides` slides POSTed 0.3 s apart from 127.0.0.1, where a controller
    // is subscribed and renews every 2 s, beside another subscribed controller at 127.0.9.1;
    // from the first POST until the second show is up (at least 8 s), neither may go more than
    // `kAnnouncementGapLimit` without an announcement.
    void twoShowsBesideSubscribers(const char* what, int slides) {
        const std::string first = stateUpdateBody(wire::testing::blankLayerShow(slides));
        const std::string second = stateUpdateBody(wire::testing::blankLayerShow(slides - 1));
        SubscribedController own("127.0.0.1", kControlPort);
        SubscribedController other("127.0.9.1", kControlPort);
        std::this_thread::sleep_for(3s);  // both subscribed and announced to
        const auto started = Steady::now();
        auto firstReply =
            std::async(std::launch::async, [&] { return postStateUpdate(kHttpPort, first); });
        std::this_thread::sleep_for(300ms);
        const auto secondReply = postStateUpdate(kHttpPort, second);
        const auto firstAnswer = firstReply.get();
        const int firstStatus = firstAnswer ? firstAnswer->status : 0;
        const int secondStatus = secondReply ? secondReply->status : 0;
        const bool secondUp = secondStatus == 200 && comesUp(slides - 1);
        std::this_thread::sleep_until(started + 8s);
        own.stop();
        other.stop();
        const double seconds = std::chrono::duration<double>(Steady::now() - started).count();
        std::printf(
            "%s: shows of %.1f and %.1f MB answered %d and %d, %s; over %.1f s, the longest "
            "without an announcement: %.2f s for the sending controller, %.2f s for the other\n",
            what, double(first.size()) / 1e6, double(second.size()) / 1e6, firstStatus,
            secondStatus, secondUp ? "the second applied" : "the second not applied", seconds,
            own.longestGap(), other.longestGap());
        std::fflush(stdout);
        EXPECT_EQ(firstStatus, 200);
        EXPECT_EQ(secondStatus, 200);
        EXPECT_TRUE(secondUp) << "the second show did not come up";
        EXPECT_LE(own.longestGap(), kAnnouncementGapLimit)
            << "the sending controller went too long without an announcement";
        EXPECT_LE(other.longestGap(), kAnnouncementGapLimit)
            << "the other controller went too long without an announcement";
        ASSERT_TRUE(player_.isRunning()) << "the player ended";
    }

    std::unique_ptr<CpuQuota> hold(double cores) {
        std::string failure;
        auto quota = CpuQuota::hold(player_.pid(), cores, &failure);
        EXPECT_TRUE(quota) << failure;
        return quota;
    }

    // 200 addresses each sending a costly state a second, as strangers.
    static std::unique_ptr<ForgedFlood> flood() {
        auto flood = std::make_unique<ForgedFlood>(
            2, 200, 40000, remote::testing::emptyLayersBomb(), kControlPort);
        std::this_thread::sleep_for(3s);
        return flood;
    }

    state::GNodeInfo info_;
};

TEST_F(ShowUnderQuotaBench, TheLargestShowsAtAQuarterOfACore) {
    const auto quota = hold(0.25);
    ASSERT_TRUE(quota);
    postShows("a quarter of a core", 120000, 3);
    ASSERT_TRUE(player_.isRunning()) << "the player ended";
}

TEST_F(ShowUnderQuotaBench, TenMegabyteShowsAtHalfACoreWhileTwoHundredAddressesSendCostlyStates) {
    const auto quota = hold(0.5);
    ASSERT_TRUE(quota);
    const auto strangers = flood();
    postShows("half a core, 200 addresses each sending a costly state a second", 70000, 3);
    ASSERT_TRUE(player_.isRunning()) << "the player ended";
}

// A controller's renewals are not held behind its own shows: it stays subscribed while they are
// read, however slowly.
TEST_F(ShowUnderQuotaBench, TwoLargestShowsFromASubscribedControllerAtAQuarterOfACore) {
    const auto quota = hold(0.25);
    ASSERT_TRUE(quota);
    twoShowsBesideSubscribers("a quarter of a core, two 120,000-slide shows from a subscriber",
                              120000);
}

// Two shows each larger than the room datagrams wait in: while the second waits for the
// first's reading, datagrams still come in.
TEST_F(ShowUnderQuotaBench, TwoLargestShowsAtOnceBesideScansAndAServedControllerOnFourCores) {
    const auto quota = hold(4);
    ASSERT_TRUE(quota);
    twoShowsBesideDatagrams("four cores, two 120,000-slide shows", 120000);
}

TEST_F(ShowUnderQuotaBench, TwoLargestShowsAtOnceBesideScansAndAServedControllerAtHalfACore) {
    const auto quota = hold(0.5);
    ASSERT_TRUE(quota);
    twoShowsBesideDatagrams("half a core, two 120,000-slide shows", 120000);
}

TEST_F(ShowUnderQuotaBench,
       TwoTenMegabyteShowsAtHalfACoreWhileTwoHundredAddressesSendCostlyStates) {
    const auto quota = hold(0.5);
    ASSERT_TRUE(quota);
    const auto strangers = flood();
    twoShowsBesideDatagrams("half a core, 200 costly strangers, two 70,000-slide shows", 70000);
}

// The same flood with two tiny shows: what the datagrams get without large bodies.
TEST_F(ShowUnderQuotaBench, TwoTinyShowsAtHalfACoreWhileTwoHundredAddressesSendCostlyStates) {
    const auto quota = hold(0.5);
    ASSERT_TRUE(quota);
    const auto strangers = flood();
    twoShowsBesideDatagrams("half a core, 200 costly strangers, two 10-slide shows", 10);
}

}  // namespace
}  // namespace tolvane::e2e
