#include <gmock/gmock.h>

#include <functional>

#include "NodeFixture.h"
#include "remote/ReplyLimiter.h"
#include "remote/SubscriberTable.h"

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
        // Brings the limiter to where the next reply to `withheld` is withheld...
        std::function<void(ReplyLimiter&)> prepare;
        Recipient withheld;
        ReplyLimiter::Shares shares;
        // ...and checks that what that reply would have drawn on is all there.
        std::function<void(ReplyLimiter&)> stillThere;
    };
    const auto sharesWhole = [](ReplyLimiter& limiter) {
        EXPECT_TRUE(limiter.allowStranger(300, 0));
        EXPECT_TRUE(limiter.allowUntrusted(300, 0));
    };
    const Case cases[] = {
        {"by its address's limit",
         [&](ReplyLimiter& limiter) {
             for (const auto& to : {a, a, a}) {
                 ASSERT_TRUE(limiter.allow(to, 0));
             }
         },
         a, both, sharesWhole},
        {"by the total",
         [&](ReplyLimiter& limiter) {
             for (const auto& to : {a, a, b, b}) {
                 ASSERT_TRUE(limiter.allow(to, 0));
             }
         },
         a, both, sharesWhole},
        {"as an address no more can be tracked beside",
         [&](ReplyLimiter& limiter) {
             ASSERT_TRUE(limiter.allow(a, 0));
             ASSERT_TRUE(limiter.allow(b, 0));
         },
         c, both, sharesWhole},
        {"by the untrusted share",
         [&](ReplyLimiter& limiter) { ASSERT_TRUE(limiter.allowUntrusted(250, 0)); }, a, both,
         [&](ReplyLimiter& limiter) {
             EXPECT_TRUE(limiter.allowStranger(300, 0));
             for (const auto& to : {a, a, b, b}) {
                 EXPECT_TRUE(limiter.allow(to, 0));
             }
         }},
        {"by the strangers' share",
         [&](ReplyLimiter& limiter) { ASSERT_TRUE(limiter.allowStranger(250, 0)); }, a, both,
         [&](ReplyLimiter& limiter) {
             EXPECT_TRUE(limiter.allowUntrusted(300, 0));
             for (const auto& to : {a, a, b, b}) {
                 EXPECT_TRUE(limiter.allow(to, 0));
             }
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ReplyLimiter limiter(tight);
        ASSERT_NO_FATAL_FAILURE(test.prepare(limiter));
        for (int i = 0; i < 5; ++i) {
            EXPECT_FALSE(limiter.allow(test.withheld, 0, test.shares));
        }
        test.stillThere(limiter);
    }
    // Announcements that are no replies draw on the shares alike.
    ReplyLimiter limiter(tight);
    ASSERT_TRUE(limiter.allowStranger(250, 0));
    EXPECT_FALSE(limiter.allowShares(both, 0));
    EXPECT_TRUE(limiter.allowUntrusted(300, 0));
}

// How far apart one address's scans come, and the share they all draw on: scans close
// together come from an address heard from lately, drawing on the untrusted share; scans
// further apart than that come from a stranger each time, drawing on the strangers' share too.
struct Spacing {
    const char* name;
    double apart;
    bool strangers;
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
        node_ = makeNode(c);
        ASSERT_TRUE(node_);
        node_->setServerDelegate(&delegate_);
    }

    void scanFrom(TestController& controller) {
        controller.aimAt(node_->boundPort());
        controller.send(wire::Message::scan(std::nullopt));
        ASSERT_TRUE(waitForQueued(1, std::chrono::seconds(60)));
        queue_.runPending();
    }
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
    ::testing::Values(Spacing{"HeardLately", 0, false},
                      Spacing{"Strangers", SubscriberTable::kSubscriptionSeconds + 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane::remote::testing
