#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ForgedDatagram.h"
#include "NodeFixture.h"
#include "remote/AnnouncementTimer.h"
#include "remote/RecentAddresses.h"
#include "remote/ReplyLimiter.h"
#include "remote/SubscriberTable.h"

// A flood of subscriptions from forged addresses, each sent once: a controller that keeps
// sending still gets its place and its announcements, and the forged sources together get no
// more bytes than they sent.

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

// Receives whatever is sent to `port` on any loopback address: where the node's answers to the
// forged sources go.
class PortSink {
  public:
    explicit PortSink(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        bound_ = fd_ >= 0 &&
                 ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        // Room for a whole second of answers between two reads (root may pass the limit).
        const int room = 16 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
        const timeval wait{0, 50'000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~PortSink() { ::close(fd_); }
    bool bound() const { return bound_; }

    // Reads until 50 ms pass with nothing; adds the datagrams' payload bytes.
    void drain() {
        char buffer[65536];
        for (;;) {
            const auto got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got < 0) {
                return;
            }
            bytes += static_cast<std::size_t>(got);
            ++datagrams;
        }
    }

    std::size_t bytes = 0;
    std::size_t datagrams = 0;

  private:
    int fd_;
    bool bound_ = false;
};

// One run: each second `perSecond` subs from fresh forged sources, one sub from the controller
// subscribed before, and from `lateArrival` on one sub every `lateInterval` seconds from a
// controller that arrives during the flood; then the second's periodic announcements.
struct FloodRun {
    int perSecond;
    int seconds;
    int lateArrival;
    int lateInterval = 1;
};

struct FloodOutcome {
    std::vector<std::size_t> earlyReceived, lateReceived;  // datagrams, second by second
    std::optional<int> lateSubscribedAt;
    int forged = 0;
    std::size_t floodBytes = 0, answerBytes = 0, answers = 0;
};

class SubscriberFloodTest : public NodeFixture {
  protected:
    static constexpr std::uint16_t kFloodPort = 40404;

    void flood(const FloodRun& run, FloodOutcome& out) {
        PortSink sink(kFloodPort);
        ASSERT_TRUE(sink.bound());
        AnnouncementTimer timer(queue_);
        timer.setNode(node_.get());
        expectIntroduction();
        TestController late("127.0.0.2");
        late.aimAt(node_->boundPort());
        const wire::Bytes sub = encoded(wire::Message::sub(std::nullopt));
        ASSERT_TRUE(exchange(wire::Message::sub(std::nullopt)));  // subscribed before the flood
        for (int second = 0; second < run.seconds; ++second) {
            for (int i = 0; i < run.perSecond; ++i, ++out.forged) {
                const Recipient source = Recipient::make(
                    {127, 1, std::uint8_t(out.forged / 250), std::uint8_t(out.forged % 250 + 1)},
                    kFloodPort);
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
                late.send(wire::Message::sub(std::nullopt));
                ++expected;
            }
            ASSERT_TRUE(waitForQueued(expected));
            queue_.runPending();
            queue_.advanceBy(1.0);  // the periodic announcements
            out.earlyReceived.push_back(
                controller_.receiveAll(pump(), std::chrono::milliseconds(100)).size());
            out.lateReceived.push_back(
                late.receiveAll(pump(), std::chrono::milliseconds(100)).size());
            sink.drain();
            const auto subscribers = node_->subscribers();
            if (!out.lateSubscribedAt && std::find(subscribers.begin(), subscribers.end(),
                                                   late.address()) != subscribers.end()) {
                out.lateSubscribedAt = second;
            }
        }
        timer.setNode(nullptr);
        sink.drain();
        out.answerBytes = sink.bytes;
        out.answers = sink.datagrams;
        std::printf(
            "%d forged subs from distinct addresses, %d a second: %zu bytes in, %zu bytes in %zu "
            "datagrams out to them (%.2fx); the controller arriving at second %d subscribed at "
            "second %d\n",
            out.forged, run.perSecond, out.floodBytes, out.answerBytes, out.answers,
            double(out.answerBytes) / double(out.floodBytes), run.lateArrival,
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
