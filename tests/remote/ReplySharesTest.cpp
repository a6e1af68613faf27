#include <gmock/gmock.h>

#include <optional>
#include <vector>

#include "NodeFixture.h"
#include "remote/SubscriberTable.h"
#include "remote/datagram/ReplyLimiter.h"

// A reply draws on several allowances at once: its address's, the total, and the byte shares
// of strangers and of untrusted addresses. A reply one of them withholds must spend none of
// the others, or a sender over its own limit uses up what the others' replies need.

namespace tolvane::remote::testing {
namespace {

TEST(ReplyLimiterTest, AReplyOneLimitWithholdsSpendsNoneOfTheOthers) {
    const ReplyLimiter::Limits tight{.perAddressRate = 0,
                                     .perAddressBurst = 3,
                                     .totalRate = 0,
                                     .totalBurst = 4,
                                     .trackedAddresses = 2,
                                     .strangerBytesRate = 0,
                                     .strangerBytesBurst = 300,
                                     .untrustedBytesRate = 0,
                                     .untrustedBytesBurst = 300};
    const Recipient a = makeRecipient("10.0.0.1", 1), b = makeRecipient("10.0.0.2", 1),
                    c = makeRecipient("10.0.0.3", 1);
    const ReplyLimiter::Shares both{.bytes = 100, .stranger = true, .untrusted = true};
    struct Case {
        const char* name;
        // What was sent before, which leaves too little for the next datagram...
        std::vector<Recipient> replies;
        std::size_t strangerBytes, untrustedBytes;
        // ...a reply to this address drawing on both shares; none: an announcement.
        std::optional<Recipient> withheld;
    };
    const Case cases[] = {
        {"by its address's limit", {a, a, a}, 0, 0, a},
        {"by the total", {a, a, b, b}, 0, 0, a},
        {"as an address no more can be tracked beside", {a, b}, 0, 0, c},
        {"by the untrusted share", {}, 0, 250, a},
        {"by the strangers' share", {}, 250, 0, a},
        {"an announcement, by the strangers' share", {}, 250, 0, std::nullopt},
        {"an announcement, by the untrusted share", {}, 0, 250, std::nullopt},
    };
    const auto sendBefore = [&](const Case& test, ReplyLimiter& limiter) {
        for (const auto& to : test.replies) {
            ASSERT_TRUE(limiter.allow(to, 0));
        }
        ASSERT_TRUE(limiter.allowStranger(test.strangerBytes, 0));
        ASSERT_TRUE(limiter.allowUntrusted(test.untrustedBytes, 0));
    };
    // Whatever is left, spent step by step: which steps are allowed.
    const auto whatIsLeft = [&](ReplyLimiter& limiter) {
        std::vector<bool> allowed;
        for (int i = 0; i < 6; ++i) {
            for (const auto& to : {a, b, c}) {
                allowed.push_back(limiter.allow(to, 0));
            }
            allowed.push_back(limiter.allowStranger(60, 0));
            allowed.push_back(limiter.allowUntrusted(60, 0));
        }
        return allowed;
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ReplyLimiter limiter(tight), untried(tight);
        ASSERT_NO_FATAL_FAILURE(sendBefore(test, limiter));
        ASSERT_NO_FATAL_FAILURE(sendBefore(test, untried));
        for (int i = 0; i < 5; ++i) {
            EXPECT_FALSE(test.withheld ? limiter.allow(*test.withheld, 0, both)
                                       : limiter.allowShares(both, 0));
        }
        EXPECT_EQ(whatIsLeft(limiter), whatIsLeft(untried));
    }
}

// How far apart one address's scans come, and the share they all draw on: scans close
// together come from an address heard from lately, drawing on the untrusted share; scans
// further apart than that come from a stranger each time, drawing on the strangers' share too.
// And who answers them: the main thread in its turn, or the late-answer thread while the main
// thread is held; both draw on the same limits.
struct Spacing {
    const char* name;
    double apart;
    bool strangers;
    bool answeredLate;
};

// Each address gets one reply, and the share in question holds a few whatever the
// announcement's size, the other more than enough; nothing refills, as the fake clock moves
// only when the test moves it.
class ReplySharesTest : public NodeFixture, public ::testing::WithParamInterface<Spacing> {
  protected:
    static constexpr double kShareBytes = 4096;
    static constexpr double kPlenty = 1e9;

    void SetUp() override {
        GQuorlinConfig c = config();
        c.replyLimits.perAddressRate = 0;
        c.replyLimits.perAddressBurst = 1;
        c.replyLimits.strangerBytesRate = 0;
        c.replyLimits.strangerBytesBurst = GetParam().strangers ? kShareBytes : kPlenty;
        c.replyLimits.untrustedBytesRate = 0;
        c.replyLimits.untrustedBytesBurst = GetParam().strangers ? kPlenty : kShareBytes;
        if (GetParam().answeredLate) {
            c.lateScanAnswerSeconds = 0.05;
        }
        node_ = makeNode(c);
        ASSERT_TRUE(node_);
        node_->setServerDelegate(&delegate_);
        if (GetParam().answeredLate) {
            // The late answer is the last announcement made: one is made first, for an address
            // of its own; the shares hold room enough beside it.
            ASSERT_NO_FATAL_FAILURE(scanFrom(introducer_));
            ASSERT_TRUE(introducer_.receive(pump()));
        }
    }

    void scanFrom(TestController& controller) {
        controller.aimAt(node_->boundPort());
        controller.send(wire::Message::scan(std::nullopt));
        ASSERT_TRUE(waitForQueued(1, std::chrono::seconds(60)));
        // While the main thread is held, the late-answer thread deals with the scan.
        ASSERT_TRUE(waitForLateScans());
        queue_.runPending();
    }

    // Whose scan the main thread answers first, so that an announcement has been made.
    TestController introducer_{"127.0.0.9"};
};

TEST_P(ReplySharesTest, AnAddressOverItsOwnLimitLeavesTheSharesToOthers) {
    TestController overLimit("127.0.0.3");
    TestController other("127.0.0.4");
    for (int i = 0; i < 40; ++i) {
        ASSERT_NO_FATAL_FAILURE(scanFrom(overLimit));
        queue_.advanceBy(GetParam().apart);
    }
    EXPECT_EQ(receiveCount(1, overLimit), 1u);
    ASSERT_NO_FATAL_FAILURE(scanFrom(other));
    EXPECT_TRUE(other.receive(pump()));
}

INSTANTIATE_TEST_SUITE_P(
    Spacings, ReplySharesTest,
    ::testing::Values(Spacing{"HeardLately", 0, false, false},
                      Spacing{"Strangers", SubscriberTable::kSubscriptionSeconds + 1, true, false},
                      Spacing{"HeardLatelyAnsweredLate", 0, false, true},
                      Spacing{"StrangersAnsweredLate", SubscriberTable::kSubscriptionSeconds + 1,
                              true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane::remote::testing
