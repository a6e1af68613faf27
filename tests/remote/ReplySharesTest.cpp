#include <gmock/gmock.h>

#include <map>
#include <optional>
#include <vector>

#include "NodeFixture.h"
#include "remote/SubscriberTable.h"
#include "remote/datagram/ReplyLimiter.h"

// A reply draws on several allowances at once: its address's, the total, and the byte shares
// of strangers and of untrusted addresses, or those of scan answers. A reply one of them
// withholds must spend none of the others, or a sender over its own limit uses up what the
// others' replies need; and what scan answers draw on, other replies must leave whole, or a
// flood of other messages leaves newcomers unanswered.

namespace tolvane::remote::testing {
namespace {

TEST(ReplyLimiterTest, AReplyOneLimitWithholdsSpendsNoneOfTheOthers) {
    const ReplyLimiter::Limits tight{.perAddressRate = 0,
                                     .perAddressBurst = 3,
                                     .totalRate = 0,
                                     .totalBurst = 4,
                                     .totalKeptForScans = 0,
                                     .trackedAddresses = 2,
                                     .strangerBytesRate = 0,
                                     .strangerBytesBurst = 300,
                                     .untrustedBytesRate = 0,
                                     .untrustedBytesBurst = 300,
                                     .newcomerScanBytesRate = 0,
                                     .newcomerScanBytesBurst = 300,
                                     .askedAgainBytesRate = 0,
                                     .askedAgainBytesBurst = 300};
    const Recipient a = makeRecipient("10.0.0.1", 1), b = makeRecipient("10.0.0.2", 1),
                    c = makeRecipient("10.0.0.3", 1);
    const auto other = [](std::size_t bytes) {
        return ReplyLimiter::Shares{.bytes = bytes, .stranger = true, .untrusted = true};
    };
    const auto newcomerScan = [](std::size_t bytes) {
        return ReplyLimiter::Shares{
            .bytes = bytes, .stranger = true, .untrusted = true, .scanAnswer = true};
    };
    const auto askedAgain = [](std::size_t bytes) {
        return ReplyLimiter::Shares{.bytes = bytes, .untrusted = true, .scanAnswer = true};
    };
    struct Case {
        const char* name;
        // What was sent before, which leaves too little for the next datagram...
        std::vector<Recipient> replies;
        std::vector<ReplyLimiter::Shares> spent;
        // ...a reply to this address drawing on `shares`; none: an announcement.
        std::optional<Recipient> withheld;
        ReplyLimiter::Shares shares;
    };
    const Case cases[] = {
        {"by its address's limit", {a, a, a}, {}, a, other(100)},
        {"by the total", {a, a, b, b}, {}, a, other(100)},
        {"by the untrusted share", {}, {{.bytes = 250, .untrusted = true}}, a, other(100)},
        {"by the strangers' share", {}, {{.bytes = 250, .stranger = true}}, a, other(100)},
        {"an announcement, by the strangers' share",
         {},
         {{.bytes = 250, .stranger = true}},
         std::nullopt,
         other(100)},
        {"an announcement, by the untrusted share",
         {},
         {{.bytes = 250, .untrusted = true}},
         std::nullopt,
         other(100)},
        {"a scan answer, by its address's limit", {a, a, a}, {}, a, newcomerScan(100)},
        {"a scan answer, by the total", {a, a, b, b}, {}, a, askedAgain(100)},
        {"a scan answer, by the newcomers' share", {}, {newcomerScan(250)}, a, newcomerScan(100)},
        {"a scan answer, by the share of those asking again",
         {},
         {askedAgain(250)},
         a,
         askedAgain(100)},
    };
    const auto sendBefore = [&](const Case& test, ReplyLimiter& limiter) {
        for (const auto& to : test.replies) {
            ASSERT_TRUE(limiter.allow(to, 0));
        }
        for (const auto& shares : test.spent) {
            ASSERT_TRUE(limiter.allowShares(shares, 0));
        }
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
            allowed.push_back(limiter.allowShares(newcomerScan(60), 0));
            allowed.push_back(limiter.allowShares(askedAgain(60), 0));
        }
        return allowed;
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ReplyLimiter limiter(tight), untried(tight);
        ASSERT_NO_FATAL_FAILURE(sendBefore(test, limiter));
        ASSERT_NO_FATAL_FAILURE(sendBefore(test, untried));
        for (int i = 0; i < 5; ++i) {
            EXPECT_FALSE(test.withheld ? limiter.allow(*test.withheld, 0, test.shares)
                                       : limiter.allowShares(test.shares, 0));
        }
        EXPECT_EQ(whatIsLeft(limiter), whatIsLeft(untried));
    }
}

// Replies of one kind, each to an address of its own, as a flood from many addresses draws
// them: the default limits, announcements of a kilobyte, the clock standing still.
struct ReplyKind {
    const char* name;
    ReplyLimiter::Shares shares;
    bool scanAnswer;
    std::uint8_t network;  // the kind's own addresses: 10.<network>.x.y
};

// How many replies of `kind` are allowed, each to a new address, until one is refused or
// `most` are.
std::size_t drawUntilRefused(ReplyLimiter& limiter, const ReplyKind& kind, std::uint8_t block,
                             std::size_t most = 4000) {
    std::size_t allowed = 0;
    while (allowed < most) {
        const auto to = Recipient::make({10, kind.network, std::uint8_t(block + allowed / 250),
                                         std::uint8_t(allowed % 250 + 1)},
                                        1);
        if (!limiter.allow(to, 0, kind.shares)) {
            break;
        }
        ++allowed;
    }
    return allowed;
}

TEST(ReplyLimiterTest, ScanAnswersAndOtherRepliesLeaveEachOtherWhole) {
    constexpr std::size_t kBytes = 1000;
    const ReplyKind kinds[] = {
        {"scan answers to newcomers",
         {.bytes = kBytes, .stranger = true, .untrusted = true, .scanAnswer = true},
         true,
         1},
        {"scan answers to addresses asking again",
         {.bytes = kBytes, .untrusted = true, .scanAnswer = true},
         true,
         2},
        {"replies to strangers", {.bytes = kBytes, .stranger = true, .untrusted = true}, false, 3},
        {"replies to untrusted addresses", {.bytes = kBytes, .untrusted = true}, false, 4},
        // Served controllers, forged or not: bounded by the total alone, and more addresses
        // than the table tracks.
        {"replies to served controllers", {.bytes = kBytes}, false, 5},
    };
    for (const ReplyKind& flood : kinds) {
        SCOPED_TRACE(std::string("after a flood of ") + flood.name);
        ReplyLimiter flooded, untried;
        ASSERT_GT(drawUntilRefused(flooded, flood, 0), 0u);
        for (const ReplyKind& other : kinds) {
            // Scan answers count in the total like any reply: what served controllers may
            // still get after them is not theirs to keep whole.
            if (other.scanAnswer == flood.scanAnswer ||
                (flood.scanAnswer && !other.shares.untrusted)) {
                continue;
            }
            // Two dozen at once: more than a dozen controllers starting together.
            const std::size_t whole = drawUntilRefused(untried, other, 100, 24);
            EXPECT_GE(whole, 12u) << other.name;
            EXPECT_EQ(drawUntilRefused(flooded, other, 100, 24), whole) << other.name;
        }
    }
}

TEST(ReplyLimiterTest, AFullTableMakesRoomWithoutFreeingTheAddressThatDrewMost) {
    ReplyLimiter limiter({.perAddressRate = 0,
                          .perAddressBurst = 3,
                          .totalRate = 0,
                          .totalBurst = 1000,
                          .totalKeptForScans = 0,
                          .trackedAddresses = 4});
    const Recipient heavy = makeRecipient("10.0.0.1", 1);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(limiter.allow(heavy, 0));
    }
    // More addresses than the table holds, each answered once: every one is answered, and
    // the address at its limit stays there.
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(limiter.allow(makeRecipient("10.0.1." + std::to_string(i), 1), 0)) << i;
        EXPECT_FALSE(limiter.allow(heavy, 0)) << i;
        EXPECT_LE(limiter.trackedAddressCount(), 4u);
    }
    // A reply refused takes no place.
    ReplyLimiter refusing({.totalKeptForScans = 0,
                           .trackedAddresses = 4,
                           .untrustedBytesRate = 0,
                           .untrustedBytesBurst = 0});
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(refusing.allow(makeRecipient("10.0.2." + std::to_string(i), 1), 0,
                                    {.bytes = 1, .untrusted = true}));
    }
    EXPECT_EQ(refusing.trackedAddressCount(), 0u);
}

// How far apart one address's scans come, and the share they all draw on: scans close
// together come from an address heard from lately, drawing on the share of those asking again;
// scans further apart than that come from a stranger each time, drawing on the newcomers'.
// And who answers them: the main thread in its turn, or the late-answer thread while the main
// thread is held; both draw on the same limits.
struct Spacing {
    const char* name;
    double apart;
    bool strangers;
    bool answeredLate;
};

// Each address gets one reply, and the share in question holds a few whatever the
// announcement's size, the other none, so that a scan drawing on it is refused; nothing
// refills, as the fake clock moves only when the test moves it.
class ReplySharesTest : public NodeFixture, public ::testing::WithParamInterface<Spacing> {
  protected:
    static constexpr double kShareBytes = 4096;

    void SetUp() override {
        GQuorlinConfig c = config();
        c.replyLimits.perAddressRate = 0;
        c.replyLimits.perAddressBurst = 1;
        c.replyLimits.newcomerScanBytesRate = 0;
        c.replyLimits.newcomerScanBytesBurst = GetParam().strangers ? kShareBytes : 0;
        c.replyLimits.askedAgainBytesRate = 0;
        c.replyLimits.askedAgainBytesBurst = GetParam().strangers ? 0 : kShareBytes;
        if (GetParam().answeredLate) {
            c.lateScanAnswerSeconds = 0.05;
        }
        node_ = makeNode(c);
        ASSERT_TRUE(node_);
        node_->setServerDelegate(&delegate_);
        if (GetParam().answeredLate) {
            // The late answer is the last announcement made: one is made first, for an address
            // of its own; the share holds room enough beside it.
            ASSERT_NO_FATAL_FAILURE(hearFrom(introducer_));
            ASSERT_NO_FATAL_FAILURE(scanFrom(introducer_));
            ASSERT_EQ(answeredInTurn_[&introducer_], 1u);
        }
    }

    // Sends `message` from `controller` and turns the main queue once the node has it.
    void deliver(TestController& controller, const wire::Message& message) {
        controller.aimAt(node_->boundPort());
        controller.send(message);
        ASSERT_TRUE(waitForQueued(1, std::chrono::seconds(60)));
        queue_.runPending();
    }

    // Where the scans are close together, the address is heard from before its first one, by
    // a message the player does not answer: every scan draws on the share of those asking
    // again.
    void hearFrom(TestController& controller) {
        if (!GetParam().strangers) {
            ASSERT_NO_FATAL_FAILURE(deliver(controller, wire::Message::ann({})));
        }
    }

    // Sends a scan from `controller` and lets the node deal with it, counting its answers: those
    // that came while the main thread was held, until the late-answer thread was done with the
    // scan, and those that came of the main thread's turn.
    void scanFrom(TestController& controller) {
        controller.aimAt(node_->boundPort());
        controller.send(wire::Message::scan(std::nullopt));
        ASSERT_TRUE(waitForQueued(1, std::chrono::seconds(60)));
        ASSERT_TRUE(waitForLateScans());
        // The late-answer thread writes its answer before it is done with the scan.
        answeredWhileHeld_[&controller] += receiveWaiting(controller);
        queue_.runPending();
        // The node sends in order: once what it sends next has come, the turn's answer has too.
        node_->announce(marker_.address());
        ASSERT_TRUE(marker_.receive(pump()));
        answeredInTurn_[&controller] += receiveWaiting(controller);
    }

    static std::size_t receiveWaiting(TestController& controller) {
        std::size_t count = 0;
        while (controller.receive(nullptr, std::chrono::milliseconds(0))) {
            ++count;
        }
        return count;
    }

    // `controller` got `count` answers to its scans: where scans are answered late, all while
    // the main thread was held; elsewhere all in the main thread's turn.
    void expectAnswers(TestController& controller, std::size_t count) {
        const std::size_t whileHeld = GetParam().answeredLate ? count : 0;
        EXPECT_EQ(answeredWhileHeld_[&controller], whileHeld)
            << "answers that came while the main thread was held";
        EXPECT_EQ(answeredInTurn_[&controller], count - whileHeld)
            << "answers that came of the main thread's turn";
    }

    // Whose scan the main thread answers first, so that an announcement has been made.
    TestController introducer_{"127.0.0.9"};
    // Where the node sends what marks the end of a turn's answers.
    TestController marker_{"127.0.0.8"};
    std::map<const TestController*, std::size_t> answeredWhileHeld_, answeredInTurn_;
};

TEST_P(ReplySharesTest, AnAddressOverItsOwnLimitLeavesTheSharesToOthers) {
    TestController overLimit("127.0.0.3");
    TestController other("127.0.0.4");
    ASSERT_NO_FATAL_FAILURE(hearFrom(overLimit));
    for (int i = 0; i < 40; ++i) {
        ASSERT_NO_FATAL_FAILURE(scanFrom(overLimit));
        queue_.advanceBy(GetParam().apart);
    }
    expectAnswers(overLimit, 1);
    ASSERT_NO_FATAL_FAILURE(hearFrom(other));
    ASSERT_NO_FATAL_FAILURE(scanFrom(other));
    expectAnswers(other, 1);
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
