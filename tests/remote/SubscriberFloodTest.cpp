#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ForgedDatagram.h"
#include "HttpServerFixture.h"
#include "PortSink.h"
#include "remote/AnnouncementTimer.h"
#include "remote/SubscriberTable.h"
#include "remote/datagram/RecentAddresses.h"
#include "remote/datagram/ReplyLimiter.h"

// A flood of subscriptions from forged addresses, each sent once: a controller that keeps
// sending still gets its place and its announcements, and the forged sources together get no
// more bytes than they sent. Forged addresses that keep renewing look like controllers that
// keep sending: together they draw a bounded share, and a controller the player has reason to
// trust keeps its place.

namespace tolvane::remote::testing {
namespace {

using ::testing::ElementsAre;
using Add = SubscriberTable::AddResult;

TEST(RecentAddressesTest, AnAddressIsKnownWhenItComesBackWithinThePeriod) {
    RecentAddresses recent(5.0);
    const auto a = makeRecipient("10.0.0.1", 1).address();
    const auto b = makeRecipient("10.0.0.2", 1).address();
    const auto never = makeRecipient("10.0.0.3", 1).address();
    EXPECT_FALSE(recent.noteHeard(a, 100));
    EXPECT_FALSE(recent.noteHeard(b, 100));
    EXPECT_TRUE(recent.noteHeard(a, 105));     // exactly the period later
    EXPECT_FALSE(recent.noteHeard(b, 105.1));  // just past it
    EXPECT_TRUE(recent.noteHeard(b, 106));     // heard again at 105.1
    EXPECT_TRUE(recent.noteHeard(a, 109.9));   // each message starts the period again
    EXPECT_FALSE(recent.noteHeard(never, 110));
}

TEST(SubscriberTableTest, ASettledNewcomerTakesThePlaceOfTheOldestUnsettledEntry) {
    SubscriberTable table(3);
    const Recipient forged[] = {makeRecipient("10.1.0.1", 9), makeRecipient("10.1.0.2", 9),
                                makeRecipient("10.1.0.3", 9)};
    for (const auto& source : forged) {
        EXPECT_EQ(table.add(source, 0, false), Add::added);
    }
    EXPECT_FALSE(table.isSettled(forged[0]));
    // More contenders than places: strangers get none; controllers whose address was heard
    // before push out the unsettled entries, oldest first, and then get none either.
    const Recipient controllers[] = {makeRecipient("10.0.0.1", 1), makeRecipient("10.0.0.2", 1),
                                     makeRecipient("10.0.0.3", 1), makeRecipient("10.0.0.4", 1)};
    EXPECT_EQ(table.add(makeRecipient("10.1.0.4", 9), 1, false), Add::refused);
    EXPECT_EQ(table.add(controllers[0], 1, true), Add::added);
    EXPECT_EQ(table.add(forged[2], 1, false), Add::renewed);  // came back: settled
    EXPECT_EQ(table.add(controllers[1], 1, true), Add::added);
    EXPECT_EQ(table.add(controllers[2], 1, true), Add::refused);
    EXPECT_THAT(table.recipients(), ElementsAre(forged[2], controllers[0], controllers[1]));

    // A stranger's entry settles when it renews; a full table of settled entries keeps them.
    SubscriberTable small(2);
    EXPECT_EQ(small.add(controllers[2], 0, false), Add::added);
    EXPECT_EQ(small.add(controllers[2], 1, false), Add::renewed);
    EXPECT_TRUE(small.isSettled(controllers[2]));
    EXPECT_EQ(small.add(controllers[3], 1, true), Add::added);
    EXPECT_EQ(small.add(controllers[0], 1, true), Add::refused);
    // The share of one address holds before anything is pushed out.
    SubscriberTable shared(2, 1);
    EXPECT_EQ(shared.add(makeRecipient("10.0.0.1", 2), 0, false), Add::added);
    EXPECT_EQ(shared.add(makeRecipient("10.0.0.2", 2), 0, false), Add::added);
    EXPECT_EQ(shared.add(makeRecipient("10.0.0.1", 3), 0, true), Add::refusedForAddress);
    EXPECT_EQ(shared.size(), 2u);
}

TEST(SubscriberTableTest, ATrustedNewcomerTakesThePlaceOfAnEntryNotTrusted) {
    const Recipient forged = makeRecipient("10.1.0.1", 9), renewing = makeRecipient("10.1.0.2", 9);
    const Recipient trusted[] = {makeRecipient("10.0.0.1", 1), makeRecipient("10.0.0.2", 1),
                                 makeRecipient("10.0.0.3", 1), makeRecipient("10.0.0.4", 1)};
    SubscriberTable table(3);
    EXPECT_EQ(table.add(forged, 0, false), Add::added);
    EXPECT_EQ(table.add(renewing, 0, true), Add::added);
    const auto generation = table.trustGeneration();
    EXPECT_EQ(table.add(trusted[0], 0, false, true), Add::added);
    EXPECT_NE(table.trustGeneration(), generation);
    // Unsettled entries go first, then settled ones; trusted entries stay.
    EXPECT_EQ(table.add(trusted[1], 1, false, true), Add::added);
    EXPECT_THAT(table.recipients(), ElementsAre(renewing, trusted[0], trusted[1]));
    EXPECT_EQ(table.add(trusted[2], 1, false, true), Add::added);
    EXPECT_EQ(table.add(trusted[3], 1, false, true), Add::refused);
    EXPECT_THAT(table.recipients(), ElementsAre(trusted[0], trusted[1], trusted[2]));
    // A renewal without the reason keeps the trust, and so does a pause of up to a minute.
    EXPECT_EQ(table.add(trusted[0], 4, true, false), Add::renewed);
    EXPECT_TRUE(table.isTrusted(trusted[0]));
    EXPECT_EQ(table.expire(8), 2u);  // trusted[1] and [2], last renewed at 1
    EXPECT_THAT(table.trustedRecipients(), ElementsAre(trusted[0], trusted[1], trusted[2]));
    EXPECT_TRUE(table.isTrustedAddress(trusted[1].address()));
    EXPECT_EQ(table.add(trusted[1], 60, false, false), Add::added);
    EXPECT_TRUE(table.isTrusted(trusted[1]));
    const auto beforeForgetting = table.trustGeneration();
    EXPECT_EQ(table.expire(70), 2u);  // trusted[2]'s kept trust ran out at 66
    EXPECT_NE(table.trustGeneration(), beforeForgetting);
    EXPECT_FALSE(table.isTrustedAddress(trusted[2].address()));
    EXPECT_EQ(table.add(trusted[2], 70, true, false), Add::added);
    EXPECT_FALSE(table.isTrusted(trusted[2]));

    // Within the share of its address, a trusted newcomer pushes out one of that address only.
    SubscriberTable shared(4, 2);
    EXPECT_EQ(shared.add(makeRecipient("10.0.0.9", 1), 0, true), Add::added);
    EXPECT_EQ(shared.add(makeRecipient("10.0.0.1", 1), 0, true), Add::added);
    EXPECT_EQ(shared.add(makeRecipient("10.0.0.1", 2), 0, true), Add::added);
    EXPECT_EQ(shared.add(makeRecipient("10.0.0.1", 3), 0, true, true), Add::added);
    EXPECT_EQ(shared.add(makeRecipient("10.0.0.1", 4), 0, true), Add::refusedForAddress);
    EXPECT_THAT(shared.recipients(),
                ElementsAre(makeRecipient("10.0.0.9", 1), makeRecipient("10.0.0.1", 2),
                            makeRecipient("10.0.0.1", 3)));
}

TEST(ReplyLimiterTest, StrangersShareABudgetOfBytes) {
    ReplyLimiter limiter({.strangerBytesRate = 100, .strangerBytesBurst = 1000});
    EXPECT_TRUE(limiter.allowStranger(600, 0));
    EXPECT_TRUE(limiter.allowStranger(400, 0));  // the burst, to the byte
    EXPECT_FALSE(limiter.allowStranger(1, 0));   // one past it
    EXPECT_FALSE(limiter.allowStranger(101, 1));
    EXPECT_TRUE(limiter.allowStranger(100, 1));
    EXPECT_TRUE(limiter.allowStranger(1000, 100));  // refilled to the burst, not past it
    EXPECT_FALSE(limiter.allowStranger(1, 100));
}

// One run: each second `perSecond` subs from forged sources (fresh ones, or with `renewing` the
// same ones every second), one sub from the controller subscribed before, and from
// `lateArrival` on one message every `lateInterval` seconds from a controller that arrives
// during the flood; then the second's periodic announcements.
struct FloodRun {
    int perSecond;
    int seconds;
    int lateArrival;
    int lateInterval = 1;
    bool renewing = false;
};

// The controller that arrives during the flood: how it sends its n-th message (from 0), where
// its announcements arrive and its entry in the subscriber table.
struct LateController {
    std::function<void(int n)> send;
    TestController* listener;
    Recipient subscriber;
};

struct FloodOutcome {
    std::vector<std::size_t> earlyReceived, lateReceived;  // datagrams, second by second
    std::optional<int> lateSubscribedAt;
    int forged = 0;
    std::size_t floodBytes = 0, answerBytes = 0, answers = 0;
};

// The flood fixture has an HTTP server in front of its node, for controllers that come that way.
class SubscriberFloodTest : public HttpServerFixture {
  protected:
    static constexpr std::uint16_t kFloodPort = 40404;

    void flood(const FloodRun& run, FloodOutcome& out) {
        TestController late("127.0.0.2");
        late.aimAt(node_->boundPort());
        flood(run, out,
              {[&](int) { late.send(wire::Message::sub(std::nullopt)); }, &late, late.address()});
    }

    void flood(const FloodRun& run, FloodOutcome& out, const LateController& late) {
        PortSink sink(kFloodPort);
        ASSERT_TRUE(sink.bound());
        AnnouncementTimer timer(queue_);
        timer.setNode(node_.get());
        expectIntroduction();
        const wire::Bytes sub = encoded(wire::Message::sub(std::nullopt));
        ASSERT_TRUE(exchange(wire::Message::sub(std::nullopt)));  // subscribed before the flood
        int lateMessages = 0;
        for (int second = 0; second < run.seconds; ++second) {
            for (int i = 0; i < run.perSecond; ++i, ++out.forged) {
                const int index = run.renewing ? i : out.forged;
                const Recipient source = Recipient::make(
                    {127, 1, std::uint8_t(index / 250), std::uint8_t(index % 250 + 1)}, kFloodPort);
                sendForged(source, node_->boundPort(), sub);
                out.floodBytes += sub.size();
                // In steps the socket's receive buffer holds.
                if ((i + 1) % 50 == 0) {
                    ASSERT_TRUE(waitForQueued(i + 1));
                }
            }
            std::size_t expected = run.perSecond + 1;
            controller_.send(wire::Message::sub(std::nullopt));
            if (second >= run.lateArrival && (second - run.lateArrival) % run.lateInterval == 0) {
                late.send(lateMessages++);
                ++expected;
            }
            ASSERT_TRUE(waitForQueued(expected));
            queue_.runPending();
            queue_.advanceBy(1.0);  // the periodic announcements
            out.earlyReceived.push_back(
                controller_.receiveAll(pump(), std::chrono::milliseconds(100)).size());
            out.lateReceived.push_back(
                late.listener->receiveAll(pump(), std::chrono::milliseconds(100)).size());
            sink.drain();
            const auto subscribers = node_->subscribers();
            if (!out.lateSubscribedAt && std::find(subscribers.begin(), subscribers.end(),
                                                   late.subscriber) != subscribers.end()) {
                out.lateSubscribedAt = second;
            }
        }
        timer.setNode(nullptr);
        sink.drain();
        out.answerBytes = sink.bytes;
        out.answers = sink.datagrams;
        std::printf(
            "%d forged subs from %s addresses, %d a second: %zu bytes in, %zu bytes in %zu "
            "datagrams out to them (%.2fx, %.1f KiB/s); the controller arriving at second %d "
            "subscribed at second %d\n",
            out.forged, run.renewing ? "the same" : "distinct", run.perSecond, out.floodBytes,
            out.answerBytes, out.answers, double(out.answerBytes) / double(out.floodBytes),
            double(out.answerBytes) / 1024 / run.seconds, run.lateArrival,
            out.lateSubscribedAt.value_or(-1));
    }
};

TEST_F(SubscriberFloodTest, AControllerArrivingDuringAFloodGetsItsAnnouncements) {
    const FloodRun run{.perSecond = 400, .seconds = 12, .lateArrival = 2};
    FloodOutcome out;
    ASSERT_NO_FATAL_FAILURE(flood(run, out));
    // The controller subscribed before keeps its place: an answer and an announcement a second.
    for (int second = 1; second < run.seconds; ++second) {
        EXPECT_EQ(out.earlyReceived[second], 2u) << "second " << second;
    }
    // The latecomer is in within a lapse period, and from then on gets the same.
    ASSERT_TRUE(out.lateSubscribedAt) << "never subscribed";
    EXPECT_LE(*out.lateSubscribedAt, run.lateArrival + 4);
    for (int second = *out.lateSubscribedAt + 1; second < run.seconds; ++second) {
        EXPECT_EQ(out.lateReceived[second], 2u) << "second " << second;
    }
    EXPECT_LE(out.answerBytes, out.floodBytes);
}

// A controller whose states the player applied, or that reached it over HTTP, gets a place in
// a table full of forged addresses that renew, and keeps its announcements; the forged
// addresses together draw a bounded share.
class TrustedControllerFloodTest : public SubscriberFloodTest {
  protected:
    // What forged addresses renewing every second may draw from the player in all, a second.
    static constexpr std::size_t kForgedShare = 64 * 1024;

    void expectItKeepsItsPlace(const LateController& late) {
        // Two outputs, reported as a player's are: announcements of about a kilobyte.
        for (const char* name : {"Mac", "Mac#2"}) {
            state::GScreenInfo report;
            report.name = name;
            report.trackID = std::string(300, 't');
            report.renderStack = "OpenGL 4.6 (Mesa 22.3.6, llvmpipe)";
            report.slideNumber = 12;
            delegate_.screens[name] = report;
        }
        const FloodRun run{.perSecond = 200, .seconds = 15, .lateArrival = 3, .renewing = true};
        FloodOutcome out;
        ASSERT_NO_FATAL_FAILURE(flood(run, out, late));
        ASSERT_TRUE(out.lateSubscribedAt) << "never subscribed";
        EXPECT_EQ(*out.lateSubscribedAt, run.lateArrival);
        // An answer and the periodic announcement every second, from its arrival on.
        for (int second = run.lateArrival; second < run.seconds; ++second) {
            EXPECT_EQ(out.lateReceived[second], 2u) << "second " << second;
        }
        EXPECT_LE(out.answerBytes, kForgedShare * run.seconds);
    }
};

TEST_F(TrustedControllerFloodTest, AControllerWhoseStatesWereApplied) {
    TestController late("127.0.0.2");
    late.aimAt(node_->boundPort());
    state::GMultiScreenState forThisPlayer;
    forThisPlayer.ids[kMachineGUID] = {"Mac"};
    expectItKeepsItsPlace({[&](int n) {
                               late.send(n == 0 ? wire::Message::setState({forThisPlayer})
                                                : wire::Message::sub(std::nullopt));
                           },
                           &late, late.address()});
}

TEST_F(TrustedControllerFloodTest, AControllerThatCameOverHttp) {
    // Its replies go to the announcement port of its address.
    expectItKeepsItsPlace({[&](int) {
                               const auto answer =
                                   send(makeRequest("POST", "/Gquorlin/sub",
                                                    "Content-Type: application/json\r\n", "null"));
                               ASSERT_TRUE(answer);
                               EXPECT_EQ(answer->status, 200);
                           },
                           &announcements_, makeRecipient("127.0.0.1", announcements_.port())});
}

// The figures of `make bench-subscriber-flood`: 5,000 forged sources over 20 s, a controller
// arriving after 5 s and sending every 2 s; what each controller got is printed.
TEST_F(SubscriberFloodTest, FiveThousandForgedSubscribersFigures) {
    if (std::getenv("TOLVANE_SUBSCRIBER_FLOOD_BENCH") == nullptr) {
        GTEST_SKIP() << "a figure for the record: make bench-subscriber-flood";
    }
    const FloodRun run{.perSecond = 250, .seconds = 20, .lateArrival = 5, .lateInterval = 2};
    FloodOutcome out;
    ASSERT_NO_FATAL_FAILURE(flood(run, out));
    std::size_t early = 0, late = 0;
    for (const auto count : out.earlyReceived) {
        early += count;
    }
    for (const auto count : out.lateReceived) {
        late += count;
    }
    std::printf(
        "in %d s: %zu announcements to the controller subscribed before, %zu to the one "
        "arriving at %d s (%d subs sent)\n",
        run.seconds, early, late, run.lateArrival,
        (run.seconds - run.lateArrival + run.lateInterval - 1) / run.lateInterval);
}

}  // namespace
}  // namespace tolvane::remote::testing
