/*
 * Unit tests for the node's building blocks, each used on its own with explicit times: recipients
 * parsed from dotted text, a bounded subscriber table that expires entries, a reply limiter with
 * per-address and total buckets and a bounded address table, a log throttle and the broadcast tick
 * schedule. Times given to add, expire and allow are plain seconds, so each case can be traced by
 * hand.
 */
#include <gmock/gmock.h>

#include "base/Clock.h"
#include "remote/AnnouncementTimer.h"
#include "remote/LogThrottle.h"
#include "remote/RecipientAddress.h"
#include "remote/SubscriberTable.h"
#include "remote/datagram/ReplyLimiter.h"

// The small pieces the node is made of.

namespace tolvane::remote {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The raw record is compared byte for byte and must survive a round trip through socketAddress and
// recipientFrom. IPv6, empty text, host names and five-part text all become the unusable all-ones
// host.
TEST(RecipientAddressTest, DottedTextBecomesTheSocketAddressRecord) {
    const Recipient r = makeRecipient("192.168.1.20", 48184);
    EXPECT_THAT(r.rawValue,
                ElementsAreArray({16, 2, 188, 56, 192, 168, 1, 20, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(describe(r), "192.168.1.20:48184");
    EXPECT_FALSE(isUnusable(r));
    EXPECT_EQ(recipientFrom(socketAddress(r)), r);
    for (const char* text : {"::1", "fe80::1", "::ffff:10.0.0.1", "", "host.local", "1.2.3.4.5"}) {
        SCOPED_TRACE(text);
        const Recipient bad = makeRecipient(text, 1);
        EXPECT_EQ(bad.host(), "255.255.255.255");
        EXPECT_TRUE(isUnusable(bad));
    }
}

// With room for two, c is refused while a and b are held. Renewing a at 2 moves its end to 7. b,
// added at 1, ends at 6, so expire(6) keeps it and expire(6.5) drops it, leaving only a.
TEST(SubscriberTableTest, EntriesLastFiveSecondsFromTheirLastRenewal) {
    SubscriberTable table(2);
    const Recipient a = makeRecipient("10.0.0.1", 1), b = makeRecipient("10.0.0.1", 2),
                    c = makeRecipient("10.0.0.2", 1);
    EXPECT_EQ(table.add(a, 0), SubscriberTable::AddResult::added);
    EXPECT_EQ(table.add(b, 1), SubscriberTable::AddResult::added);
    EXPECT_EQ(table.add(c, 1), SubscriberTable::AddResult::refused);
    EXPECT_EQ(table.add(a, 2), SubscriberTable::AddResult::renewed);
    EXPECT_EQ(table.expire(6), 0u);  // b expires exactly now: it stays
    EXPECT_EQ(table.expire(6.5), 1u);
    EXPECT_THAT(table.recipients(), ElementsAre(a));
}

TEST(ReplyLimiterTest, EachAddressGetsItsBurstThenItsRate) {
    ReplyLimiter limiter({.perAddressRate = 10,
                          .perAddressBurst = 3,
                          .totalRate = 1000,
                          .totalBurst = 1000,
                          .trackedAddresses = 8});
    const Recipient a = makeRecipient("10.0.0.1", 1), aOtherPort = makeRecipient("10.0.0.1", 2),
                    b = makeRecipient("10.0.0.2", 1);
    // Ten tries at time 0, alternating between two ports of one address, get only the burst of 3.
    // b draws from a bucket of its own.
    int allowed = 0;
    for (int i = 0; i < 10; ++i) {
        allowed += limiter.allow(i % 2 ? a : aOtherPort, 0);
    }
    EXPECT_EQ(allowed, 3);  // ports of one address share its bucket
    EXPECT_TRUE(limiter.allow(b, 0));
    // At 10 a second, only half a token has come back by 0.05 s. By 0.1 s one has come back, and
    // it is spent at once.
    EXPECT_FALSE(limiter.allow(a, 0.05));
    EXPECT_TRUE(limiter.allow(a, 0.1));  // 10 a second
    EXPECT_FALSE(limiter.allow(a, 0.1));
}

// A hundred states a second for ten seconds from one controller; the default limits let every one
// through.
TEST(ReplyLimiterTest, AControllerSendingAHundredStatesASecondGetsEveryReply) {
    ReplyLimiter limiter;
    const Recipient controller = makeRecipient("10.0.0.1", 1);
    int allowed = 0;
    for (int i = 0; i < 1000; ++i) {
        allowed += limiter.allow(controller, i * 0.01);
    }
    EXPECT_EQ(allowed, 1000);
}

// Total burst 5 with nothing kept for scans: twenty new addresses at time 0 get five replies
// between them, although each has its own bucket of 10.
TEST(ReplyLimiterTest, AllAddressesTogetherShareTheTotalAndTheTableStaysBounded) {
    ReplyLimiter shared({.perAddressRate = 10,
                         .perAddressBurst = 10,
                         .totalRate = 5,
                         .totalBurst = 5,
                         .totalKeptForScans = 0,
                         .trackedAddresses = 100});
    int sharedAllowed = 0;
    for (int i = 0; i < 20; ++i) {
        sharedAllowed += shared.allow(makeRecipient("10.0.0." + std::to_string(i), 1), 0);
    }
    EXPECT_EQ(sharedAllowed, 5);

    ReplyLimiter limiter({.perAddressRate = 10,
                          .perAddressBurst = 10,
                          .totalRate = 1000,
                          .totalBurst = 1000,
                          .trackedAddresses = 4});
    int allowed = 0;
    for (int i = 0; i < 20; ++i) {
        allowed += limiter.allow(makeRecipient("10.0.0." + std::to_string(i), 1), 0);
    }
    EXPECT_EQ(allowed, 20);  // each later one takes the place of one that drew as little
    EXPECT_EQ(limiter.trackedAddressCount(), 4u);
    // Once their buckets are full again the old addresses are forgotten to make room.
    EXPECT_TRUE(limiter.allow(makeRecipient("10.0.1.1", 1), 10));
    EXPECT_EQ(limiter.trackedAddressCount(), 1u);
}

// note returns how many notes a line covers, or nothing while held back. It gives 1 at time 0,
// nothing at 0 and 0.99, then 3 at exactly 1.0: the two held back plus this one.
TEST(LogThrottleTest, OneLineASecondReportsWhatWasHeldBack) {
    base::FakeClock clock(0);
    LogThrottle throttle(clock);
    EXPECT_EQ(throttle.note(), 1u);
    EXPECT_FALSE(throttle.note());
    clock.set(0.99);
    EXPECT_FALSE(throttle.note());
    clock.set(1.0);
    EXPECT_EQ(throttle.note(), 3u);
}

// Records every tick from 1 to 1300 on which broadcastsAtTick sends. The gaps grow: 9, 12 and 15
// send while 10, 11 and 13 don't, and near 600 only 594, 600 and 630 of the listed ticks send.
TEST(BroadcastScheduleTest, TicksThinOutAsTheSilenceGoesOn) {
    std::vector<std::uint64_t> sent;
    for (std::uint64_t tick = 1; tick <= 1300; ++tick) {
        if (broadcastsAtTick(tick)) {
            sent.push_back(tick);
        }
    }
    auto sends = [&](std::uint64_t tick) {
        return std::find(sent.begin(), sent.end(), tick) != sent.end();
    };
    for (std::uint64_t tick :
         {1, 9, 12, 15, 27, 30, 36, 114, 126, 135, 594, 600, 630, 1170, 1200, 1260}) {
        EXPECT_TRUE(sends(tick)) << tick;
    }
    for (std::uint64_t tick : {10, 11, 13, 28, 29, 119, 120, 599, 1199, 1230}) {
        EXPECT_FALSE(sends(tick)) << tick;
    }
    // 9 + 6 + 15 + 53 + 20 + 2 broadcasts in the first 1,300 seconds.
    EXPECT_EQ(sent.size(), 105u);
}

}  // namespace
}  // namespace tolvane::remote
