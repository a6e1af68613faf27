#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "HeldDecodeQueue.h"
#include "remote/RecipientAddress.h"
#include "remote/SenderDecodeQueue.h"

// The decode queue's two doors: payloads that came another way (HTTP bodies) and datagrams wait
// in rooms of their own and are decoded on workers of their own, whatever the other door holds;
// only one sender's own items keep their order across the doors.

namespace tolvane::remote::decode_doors {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testing::HeldQueue;
using testing::sortByName;

constexpr std::size_t kPlace = 256;         // what a waiting item costs beyond its bytes
constexpr std::size_t kOne = 100 + kPlace;  // a 100-byte datagram waiting

std::string named(const std::string& name) {
    return name + std::string(100 - name.size(), '.');
}

const state::Recipient bodySender = makeRecipient("10.0.1.1", 1);
const state::Recipient otherBodySender = makeRecipient("10.0.1.2", 1);
const state::Recipient newcomer = makeRecipient("10.0.2.1", 1);
const state::Recipient served = makeRecipient("10.0.2.2", 1);
const state::Recipient stranger = makeRecipient("10.0.2.3", 1);

// Room for four datagrams, two of them strangers' costly ones; two datagram workers, one of them
// for strangers; one worker and room for ten datagrams' worth of payloads.
SenderDecodeQueue::Limits doors() {
    return {.workers = 2,
            .strangerWorkers = 1,
            .datagramBytes = 4 * kOne,
            .strangerShare = 0.5,
            .bodyWorkers = 1,
            .bodyBytes = 10 * kOne};
}

// One body being read (held), and behind it one larger than all the datagrams' room, from the
// same sender or another.
struct BodiesInTheWay {
    const char* name;
    state::Recipient waitingFrom;
};
const BodiesInTheWay kBodiesInTheWay[] = {
    {"the waiting body's sender has another being read", bodySender},
    {"another sender's body is being read", otherBodySender},
};

// Serves `served`, then reads the first body (held) while the second waits behind it.
void putBodiesInTheWay(HeldQueue& q, const BodiesInTheWay& way) {
    ASSERT_NE(q.queue, nullptr);
    q.queue->setServed({served.address()});
    ASSERT_TRUE(q.pushPayload("body1", 5 * kOne, bodySender));
    ASSERT_THAT(q.startedOnce(1), ElementsAre("body1"));
    ASSERT_TRUE(q.pushPayload("body2", 20 * kOne, way.waitingFrom));
}

TEST(DecodeQueueDoors, CheapDatagramsServedControllersAndStrangersAreDecodedWhileBodiesWait) {
    struct Sent {
        const char* name;
        std::string datagram;
        state::Recipient from;
    };
    const Sent kinds[] = {
        {"a newcomer's scan", named("c-scan"), newcomer},
        {"a served controller's costly state", named("p-state"), served},
        {"a stranger's costly state", named("s-state"), stranger},
    };
    for (const auto& way : kBodiesInTheWay) {
        for (const auto& sent : kinds) {
            SCOPED_TRACE(std::string(way.name) + ", " + sent.name);
            HeldQueue q(doors(), sortByName);
            ASSERT_NO_FATAL_FAILURE(putBodiesInTheWay(q, way));
            // Both datagram workers are free, and all the datagrams' room.
            ASSERT_TRUE(q.push(sent.datagram, sent.from));
            EXPECT_THAT(q.startedOnce(2), ElementsAre("body1", sent.datagram));
            // The waiting body still comes in its turn.
            q.held.release("body1");
            EXPECT_THAT(q.startedOnce(3), Contains("body2"));
        }
    }
}

TEST(DecodeQueueDoors, DatagramsHaveAllTheirRoomWhileBodiesWaitAndStrangersStayInTheirShare) {
    for (const auto& way : kBodiesInTheWay) {
        SCOPED_TRACE(way.name);
        HeldQueue q(doors(), sortByName);
        ASSERT_NO_FATAL_FAILURE(putBodiesInTheWay(q, way));
        // Both datagram workers held, so that what follows waits.
        ASSERT_TRUE(q.push("c-x", makeRecipient("10.0.9.1", 1)));
        ASSERT_TRUE(q.push("c-y", makeRecipient("10.0.9.2", 1)));
        ASSERT_EQ(q.startedOnce(3).size(), 3u);
        // The strangers' share, then no more of theirs; the whole, then nothing more.
        EXPECT_TRUE(q.push(named("s1"), stranger));
        EXPECT_TRUE(q.push(named("s2"), makeRecipient("10.0.2.4", 1)));
        EXPECT_FALSE(q.push(named("s3"), makeRecipient("10.0.2.5", 1)));
        EXPECT_TRUE(q.push(named("p1"), served));
        EXPECT_TRUE(q.push(named("c1"), newcomer));
        EXPECT_FALSE(q.push(named("c2"), makeRecipient("10.0.2.6", 1)));
    }
}

// Holds both datagram workers (beside `started` items already taken), then fills the
// strangers' share and the rest of the datagrams' whole.
void fillDatagramRooms(HeldQueue& q, std::size_t started) {
    ASSERT_TRUE(q.push("c-x", makeRecipient("10.0.9.1", 1)));
    ASSERT_TRUE(q.push("c-y", makeRecipient("10.0.9.2", 1)));
    ASSERT_EQ(q.startedOnce(started + 2).size(), started + 2);
    ASSERT_TRUE(q.push(named("s1"), stranger));
    ASSERT_TRUE(q.push(named("s2"), makeRecipient("10.0.2.4", 1)));
    ASSERT_FALSE(q.push(named("s3"), makeRecipient("10.0.2.5", 1)));
    ASSERT_TRUE(q.push(named("c1"), newcomer));
    ASSERT_TRUE(q.push(named("c2"), makeRecipient("10.0.2.6", 1)));
    ASSERT_FALSE(q.push(named("c3"), makeRecipient("10.0.2.7", 1)));
}

TEST(DecodeQueueDoors, BodiesComeInBesideFullDatagramRoomsUpToTheirOwnWhole) {
    HeldQueue q(doors(), sortByName);
    ASSERT_NE(q.queue, nullptr);
    ASSERT_NO_FATAL_FAILURE(fillDatagramRooms(q, 0));
    // Bodies have their own whole: up to it exactly, the payload worker held by the first.
    ASSERT_TRUE(q.pushPayload("body0", 0, makeRecipient("10.0.3.9", 1)));
    ASSERT_EQ(q.startedOnce(3).size(), 3u);
    EXPECT_TRUE(q.pushPayload("body1", 4 * kOne - kPlace, makeRecipient("10.0.3.1", 1)));
    EXPECT_TRUE(q.pushPayload("body2", 4 * kOne - kPlace, makeRecipient("10.0.3.2", 1)));
    EXPECT_FALSE(q.pushPayload("body3", 2 * kOne - kPlace + 1, makeRecipient("10.0.3.3", 1)));
    EXPECT_TRUE(q.pushPayload("body3", 2 * kOne - kPlace, makeRecipient("10.0.3.3", 1)));
    EXPECT_FALSE(q.pushPayload("body4", 0, makeRecipient("10.0.3.4", 1)));
}

TEST(DecodeQueueDoors, ABodyLargerThanItsWholeWaitsAloneBesideFullDatagramRooms) {
    HeldQueue q(doors(), sortByName);
    ASSERT_NE(q.queue, nullptr);
    ASSERT_TRUE(q.pushPayload("body0", 0, makeRecipient("10.0.3.9", 1)));
    ASSERT_EQ(q.startedOnce(1).size(), 1u);
    ASSERT_NO_FATAL_FAILURE(fillDatagramRooms(q, 1));
    EXPECT_TRUE(q.pushPayload("large", 50 * kOne, bodySender));
    EXPECT_FALSE(q.pushPayload("small", 0, otherBodySender));
    // Taken, it gives its room back.
    q.held.release("body0");
    EXPECT_THAT(q.startedOnce(4), Contains("large"));
    EXPECT_TRUE(q.pushPayload("small", 0, otherBodySender));
}

TEST(DecodeQueueDoors, OneSendersBodiesAndDatagramsAreTakenInTheOrderTheyCame) {
    HeldQueue q(doors(), sortByName);
    ASSERT_NE(q.queue, nullptr);
    q.queue->setServed({served.address()});
    // A served controller: a costly state, a show, a cheap scan, a second show, a last state.
    ASSERT_TRUE(q.push("p1", served));
    ASSERT_THAT(q.startedOnce(1), ElementsAre("p1"));
    ASSERT_TRUE(q.pushPayload("show1", 2 * kOne, served));
    ASSERT_TRUE(q.push("c2", served));
    ASSERT_TRUE(q.pushPayload("show2", 2 * kOne, served));
    ASSERT_TRUE(q.push("p3", served));
    // Others go meanwhile, through both doors.
    ASSERT_TRUE(q.push("c-other", newcomer));
    ASSERT_TRUE(q.pushPayload("other-show", 2 * kOne, otherBodySender));
    auto started = q.startedOnce(3);
    ASSERT_EQ(started.size(), 3u);
    EXPECT_THAT(started, Contains("c-other"));
    EXPECT_THAT(started, Contains("other-show"));
    q.held.release("other-show");
    q.held.release("c-other");
    // Each of the controller's items waits for the one before it, though workers are free.
    const std::vector<std::string> order = {"p1", "show1", "c2", "show2", "p3"};
    for (std::size_t i = 0; i < order.size(); ++i) {
        q.held.release(order[i]);
        if (i + 1 < order.size()) {
            started = q.startedOnce(4 + i);
            ASSERT_EQ(started.size(), 4 + i) << order[i + 1] << " did not start";
            EXPECT_EQ(started.back(), order[i + 1]) << "after " << order[i];
        }
    }
}

TEST(DecodeQueueDoors, ASendersScansAndRenewalsGoPastItsOwnBodyWhileItsStatesWaitForIt) {
    for (const auto& sender : {served, newcomer}) {
        SCOPED_TRACE(sender == served ? "a served controller" : "a newcomer");
        HeldQueue q(doors(), sortByName);
        ASSERT_NE(q.queue, nullptr);
        q.queue->setServed({served.address()});
        ASSERT_TRUE(q.pushPayload("show", 2 * kOne, sender));
        ASSERT_THAT(q.startedOnce(1), ElementsAre("show"));
        // A state behind the show, then a scan and a renewal: those two go, one after the
        // other, while the show is still being read; the state waits for it.
        ASSERT_TRUE(q.push("c-state", sender));
        ASSERT_TRUE(q.push("c-scan", sender));
        ASSERT_TRUE(q.push("c-renew", sender));
        EXPECT_THAT(q.startedOnce(2), ElementsAre("show", "c-scan"));
        q.held.release("c-scan");
        EXPECT_THAT(q.startedOnce(3), ElementsAre("show", "c-scan", "c-renew"));
        q.held.release("c-renew");
        q.held.release("show");
        EXPECT_THAT(q.startedOnce(4), ElementsAre("show", "c-scan", "c-renew", "c-state"));
    }
}

}  // namespace
}  // namespace tolvane::remote::decode_doors
