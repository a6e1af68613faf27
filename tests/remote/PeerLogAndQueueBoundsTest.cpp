#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/Log.h"
#include "remote/ReceivedMessageQueue.h"
#include "remote/RecipientAddress.h"
#include "remote/datagram/SenderLogThrottle.h"

// What many peers may cost the node's log and its main-thread queue: a bounded table of
// throttled senders that forgets only senders with nothing held back, and a bounded queue of
// decoded messages.

namespace tolvane::remote {
namespace {

using ::testing::ElementsAre;
using Line = std::optional<std::uint64_t>;

Recipient sender(int last, std::uint16_t port = 1000) {
    return makeRecipient("10.0.0." + std::to_string(last), port);
}

TEST(SenderLogThrottleBounds, TheTrackedSendersHaveTheirOwnLinesAndTheRestShareOne) {
    base::FakeClock clock(0);
    SenderLogThrottle throttle(clock, 2);
    // Two tracked: each its own first line, whatever the port. The third and fourth share one
    // more throttle: one line between them.
    EXPECT_EQ(throttle.note(sender(1)), Line(1));
    EXPECT_EQ(throttle.note(sender(2)), Line(1));
    EXPECT_EQ(throttle.note(sender(1, 2000)), Line());
    EXPECT_EQ(throttle.note(sender(3)), Line(1));
    EXPECT_EQ(throttle.note(sender(4)), Line());
    EXPECT_EQ(throttle.note(sender(3)), Line());
    EXPECT_EQ(throttle.note(sender(2)), Line());

    // A second on, the shared line counts every event of the untracked senders.
    clock.set(1.0);
    EXPECT_EQ(throttle.note(sender(4)), Line(3));
}

TEST(SenderLogThrottleBounds, ASenderIsForgottenOnlyOnceNothingOfItIsHeldBack) {
    base::FakeClock clock(0);
    SenderLogThrottle throttle(clock, 2);
    EXPECT_EQ(throttle.note(sender(1)), Line(1));
    EXPECT_EQ(throttle.note(sender(2)), Line(1));
    clock.set(0.5);
    EXPECT_EQ(throttle.note(sender(1)), Line());  // held back until its next line

    // Sender 2 is idle a second after its line, sender 1 is not: the newcomer takes 2's place
    // and 1 keeps its count.
    clock.set(1.0);
    EXPECT_EQ(throttle.note(sender(5)), Line(1));
    EXPECT_EQ(throttle.note(sender(6)), Line(1)) << "shares the other senders' throttle";
    EXPECT_EQ(throttle.note(sender(1)), Line(2));
    // Within its second, a sender that was forgotten and came back is untracked now: it shares
    // the other senders' line.
    EXPECT_EQ(throttle.note(sender(2)), Line());

    // All idle again: any new sender is tracked.
    clock.set(5.0);
    for (int last = 10; last < 12; ++last) {
        EXPECT_EQ(throttle.note(sender(last)), Line(1)) << last;
    }
    EXPECT_EQ(throttle.note(sender(12)), Line(2)) << "sender 2's held back, and this";
}

TEST(ReceivedMessageQueueBounds, HoldsItsCapacityDropsThePastAndAsksForOneTurnPerBatch) {
    base::FakeClock clock(0);
    int turns = 0;
    ReceivedMessageQueue queue(
        3, [&] { ++turns; }, clock);
    base::ScopedLogCapture log;
    const Recipient from = sender(1);
    EXPECT_TRUE(queue.admitOrDrop());
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(queue.enqueue(wire::Message::scan(std::nullopt), from)) << i;
    }
    EXPECT_EQ(turns, 1);
    EXPECT_EQ(queue.size(), 3u);
    EXPECT_FALSE(queue.enqueue(wire::Message::scan(std::nullopt), from));
    EXPECT_FALSE(queue.admitOrDrop());
    EXPECT_EQ(queue.droppedCount(), 2u);
    EXPECT_EQ(queue.takeAll().size(), 3u);

    // The next batch asks for its own turn.
    EXPECT_TRUE(queue.admitOrDrop());
    EXPECT_TRUE(queue.enqueue(wire::Message::scan(std::nullopt), from));
    EXPECT_EQ(turns, 2);
    for (int i = 0; i < 5; ++i) {
        queue.enqueue(wire::Message::scan(std::nullopt), from);
    }
    EXPECT_EQ(queue.droppedCount(), 5u);
    clock.set(1.0);
    queue.enqueue(wire::Message::scan(std::nullopt), from);
    EXPECT_THAT(log.errors(),
                ElementsAre("*** ERROR .gquorlinReceive: Receive queue full, dropped 1 message",
                            "*** ERROR .gquorlinReceive: Receive queue full, dropped 5 messages"));
}

TEST(ReceivedMessageQueueShares, EachShareAndEachSendersPartAreBoundApartAndAnsweredOnesMakeWay) {
    base::FakeClock clock(0);
    // Two of everything in a share, one of them per sender in the scans' and others' shares.
    ReceivedMessageQueue queue({{{2, 2}, {2, 2}, {2, 1}, {2, 1}}}, [] {}, clock);
    base::ScopedLogCapture log;
    const auto scan = [] { return wire::Message::scan(std::nullopt); };
    const Recipient first = sender(1), fourth = sender(4), fifth = sender(5), sixth = sender(6);
    const auto answered = [] {
        auto claim = std::make_shared<AnswerClaim>();
        claim->take();
        return claim;
    };
    // One sender holds its part of the others' share; another the rest; a third finds none.
    EXPECT_TRUE(queue.enqueue(scan(), sender(1), MessageOrigin::datagram, nullptr,
                              QueueShare::others));
    EXPECT_FALSE(queue.admitOrDrop(QueueShare::others, &first));
    EXPECT_TRUE(queue.enqueue(scan(), sender(2), MessageOrigin::datagram, nullptr,
                              QueueShare::others));
    EXPECT_FALSE(queue.enqueue(scan(), sender(3), MessageOrigin::datagram, nullptr,
                               QueueShare::others));
    // The other shares still have all their room.
    for (const auto share : {QueueShare::bodies, QueueShare::served}) {
        EXPECT_TRUE(queue.enqueue(scan(), sender(1), MessageOrigin::datagram, nullptr, share));
        EXPECT_TRUE(queue.enqueue(scan(), sender(1), MessageOrigin::datagram, nullptr, share));
        EXPECT_FALSE(queue.admitOrDrop(share, &fourth));
    }
    // Scans answered off the main thread make way: a sender at its part with its own, another
    // with the oldest answered one of the full share; one not answered never does.
    EXPECT_TRUE(queue.enqueue(scan(), sender(5), MessageOrigin::datagram, answered(),
                              QueueShare::scans));
    EXPECT_TRUE(queue.enqueue(scan(), sender(6), MessageOrigin::datagram,
                              std::make_shared<AnswerClaim>(), QueueShare::scans));
    EXPECT_TRUE(queue.admitOrDrop(QueueShare::scans, &fifth));
    EXPECT_TRUE(queue.enqueue(scan(), sender(5, 2000), MessageOrigin::datagram, answered(),
                              QueueShare::scans));
    EXPECT_FALSE(queue.admitOrDrop(QueueShare::scans, &sixth));
    EXPECT_TRUE(queue.enqueue(scan(), sender(7), MessageOrigin::datagram, nullptr,
                              QueueShare::scans));
    EXPECT_FALSE(queue.enqueue(scan(), sender(8), MessageOrigin::datagram, nullptr,
                               QueueShare::scans));
    EXPECT_EQ(queue.size(QueueShare::scans), 2u);
    EXPECT_EQ(queue.droppedCount(), 6u);  // every refusal above, asked or queued
    const auto taken = queue.takeAll();
    ASSERT_EQ(taken.size(), 8u);
    EXPECT_EQ(taken[6].sender, sender(6));
    EXPECT_EQ(taken[7].sender, sender(7));
}

}  // namespace
}  // namespace tolvane::remote
