#include <gmock/gmock.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HeldDecodeQueue.h"
#include "remote/RecipientAddress.h"
#include "remote/SenderDecodeQueue.h"

// The per-sender decode queue as the node feeds it: the senders take the workers in turn, one
// datagram each, and no sender waits with more than its share.

namespace tolvane::remote {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::HeldQueue;
using testing::sortByName;

const state::Recipient a = makeRecipient("10.0.0.1", 1000);
const state::Recipient aOtherPort = makeRecipient("10.0.0.1", 2000);
const state::Recipient b = makeRecipient("10.0.0.2", 1000);
const state::Recipient c = makeRecipient("10.0.0.3", 1000);
const state::Recipient d = makeRecipient("10.0.0.4", 1000);
const state::Recipient e = makeRecipient("10.0.0.5", 1000);
const state::Recipient f = makeRecipient("10.0.0.6", 1000);

TEST(DecodeQueueOrder, FiveSendersOnTwoWorkersTakeTurnsOneDatagramEachInTheOrderTheyCame) {
    HeldQueue q({.workers = 2});
    ASSERT_NE(q.queue, nullptr);

    ASSERT_TRUE(q.push("a1", a));
    ASSERT_THAT(q.startedOnce(1), ElementsAre("a1"));
    // a's later datagrams wait behind the one being decoded, though a worker is free; its
    // other port is the same sender.
    ASSERT_TRUE(q.push("a2", aOtherPort));
    ASSERT_TRUE(q.push("a3", a));
    ASSERT_TRUE(q.push("b1", b));
    ASSERT_THAT(q.startedOnce(2), ElementsAre("a1", "b1"));
    for (const auto& [name, sender] : {std::pair{"c1", c}, {"d1", d}, {"e1", e}, {"b2", b}}) {
        ASSERT_TRUE(q.push(name, sender));
    }

    // Each datagram let go frees its worker for the next sender in turn; a sender with more
    // waiting goes behind every sender that waited meanwhile.
    const std::vector<std::string> order = {"a1", "b1", "c1", "d1", "e1", "a2", "b2", "a3"};
    for (std::size_t done = 0; done + 2 < order.size(); ++done) {
        q.held.release(order[done]);
        const auto started = q.startedOnce(done + 3);
        ASSERT_THAT(started, ElementsAreArray(order.begin(), order.begin() + done + 3))
            << "after " << order[done] << " was decoded";
    }
}

TEST(DecodeQueueOrder, EachSenderAndAllTogetherAreHeldToTheirCountAndBytes) {
    constexpr std::size_t kOverhead = 256;  // what a waiting datagram costs beyond its bytes
    struct Case {
        const char* name;
        SenderDecodeQueue::Limits limits;
        // Datagram sizes pushed in order, each from its sender, and whether it was taken.
        std::vector<std::tuple<std::size_t, state::Recipient, bool>> pushes;
    };
    const SenderDecodeQueue::Limits roomy{
        .workers = 1, .perSender = 100, .perSenderBytes = 1 << 20, .datagramBytes = 1 << 20};
    auto limits = [&](auto change) {
        SenderDecodeQueue::Limits l = roomy;
        change(l);
        return l;
    };
    const std::vector<Case> cases = {
        {"a sender's count",
         limits([](auto& l) { l.perSender = 3; }),
         {{0, a, true},
          {0, aOtherPort, true},
          {0, a, true},
          {0, a, false},
          {0, aOtherPort, false},
          {0, b, true}}},
        {"a sender's bytes",
         limits([](auto& l) { l.perSenderBytes = 2 * (100 + kOverhead); }),
         {{100, a, true}, {100, aOtherPort, true}, {0, a, false}, {0, b, true}}},
        {"a sender's bytes, one past",
         limits([](auto& l) { l.perSenderBytes = 2 * (100 + kOverhead); }),
         {{100, a, true}, {101, a, false}, {100, a, true}}},
        {"all senders' bytes",
         limits([](auto& l) { l.datagramBytes = 3 * (100 + kOverhead); }),
         {{100, a, true},
          {100, b, true},
          {101, c, false},
          {100, c, true},
          {0, d, false},
          {0, a, false}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        HeldQueue q(test.limits);
        ASSERT_NE(q.queue, nullptr);
        // The only worker holds a datagram of another sender: everything after it waits.
        ASSERT_TRUE(q.push("x", makeRecipient("10.0.9.9", 1)));
        ASSERT_THAT(q.startedOnce(1), ElementsAre("x"));
        for (std::size_t i = 0; i < test.pushes.size(); ++i) {
            const auto& [size, sender, taken] = test.pushes[i];
            EXPECT_EQ(q.push(std::string(size, 'p'), sender), taken)
                << "push " << i << " of " << size << " bytes from " << describe(sender);
        }
    }
}

TEST(DecodeQueueOrder, ADatagramTakenForDecodingGivesItsRoomBack) {
    // Room for one two-byte datagram: by count, by the sender's bytes, by all senders' bytes.
    constexpr std::size_t kOne = 2 + 256;
    const std::pair<const char*, SenderDecodeQueue::Limits> bounds[] = {
        {"count", {.workers = 1, .perSender = 1, .perSenderBytes = 1 << 20, .datagramBytes = 1 << 20}},
        {"sender's bytes",
         {.workers = 1, .perSender = 100, .perSenderBytes = kOne, .datagramBytes = 1 << 20}},
        {"all bytes",
         {.workers = 1, .perSender = 100, .perSenderBytes = 1 << 20, .datagramBytes = kOne}},
    };
    for (const auto& [name, limits] : bounds) {
        SCOPED_TRACE(name);
        HeldQueue q(limits);
        ASSERT_NE(q.queue, nullptr);
        ASSERT_TRUE(q.push("a1", a));
        ASSERT_THAT(q.startedOnce(1), ElementsAre("a1"));
        // Taken by the worker, a1 no longer waits: one more of a fits, and no second.
        EXPECT_TRUE(q.push("a2", a));
        EXPECT_FALSE(q.push("a3", a));
        q.held.release("a1");
        ASSERT_THAT(q.startedOnce(2), ElementsAre("a1", "a2"));
        EXPECT_TRUE(q.push("a4", a));
        EXPECT_FALSE(q.push("a5", a));
    }
}

}  // namespace
}  // namespace tolvane::remote

namespace tolvane::remote {
namespace {

TEST(DecodeQueueOrder, CheapDatagramsGoFirstThenServedControllersThenStrangersOnOneWorker) {
    HeldQueue q({.workers = 2, .strangerWorkers = 1}, sortByName);
    ASSERT_NE(q.queue, nullptr);
    q.queue->setServed({d.address(), f.address()});

    ASSERT_TRUE(q.push("s1", a));
    ASSERT_THAT(q.startedOnce(1), ElementsAre("s1"));
    // A second stranger's costly datagram waits for the strangers' worker; the other worker
    // takes cheap datagrams and served controllers.
    ASSERT_TRUE(q.push("s2", b));
    ASSERT_TRUE(q.push("c1", c));
    ASSERT_THAT(q.startedOnce(2), ElementsAre("s1", "c1"));
    q.held.release("c1");
    ASSERT_TRUE(q.push("p1", d));
    ASSERT_THAT(q.startedOnce(3), ElementsAre("s1", "c1", "p1"));
    // Both workers busy: a served controller's datagram, then a cheap one, arrive.
    ASSERT_TRUE(q.push("p2", f));
    ASSERT_TRUE(q.push("c2", e));
    const std::vector<std::string> order = {"s1", "c1", "p1", "c2", "p2"};
    q.held.release("p1");
    ASSERT_THAT(q.startedOnce(4), ElementsAreArray(order.begin(), order.begin() + 4));
    q.held.release("c2");
    ASSERT_THAT(q.startedOnce(5), ElementsAreArray(order));
    // The worker p2 frees does not go to the waiting stranger: a cheap datagram pushed after
    // finds it free.
    q.held.release("p2");
    ASSERT_TRUE(q.push("c3", c));
    ASSERT_THAT(q.startedOnce(6), ElementsAre("s1", "c1", "p1", "c2", "p2", "c3"));
    q.held.release("s1");
    ASSERT_THAT(q.startedOnce(7), ElementsAre("s1", "c1", "p1", "c2", "p2", "c3", "s2"));
}

TEST(DecodeQueueOrder, StrangersCostlyDatagramsLeaveRoomForCheapOnesAndServedControllers) {
    constexpr std::size_t kOne = 100 + 256;  // a 100-byte datagram waiting
    HeldQueue q({.workers = 1, .datagramBytes = 4 * kOne, .strangerShare = 0.5}, sortByName);
    ASSERT_NE(q.queue, nullptr);
    q.queue->setServed({d.address()});
    ASSERT_TRUE(q.push("x", makeRecipient("10.0.9.9", 1)));
    ASSERT_THAT(q.startedOnce(1), ElementsAre("x"));
    const auto named = [](char first) { return first + std::string(99, '.'); };
    EXPECT_TRUE(q.push(named('s'), a));
    EXPECT_TRUE(q.push(named('s'), b));
    EXPECT_FALSE(q.push(named('s'), c));  // the strangers' share is full
    EXPECT_TRUE(q.push(named('c'), c));
    EXPECT_TRUE(q.push(named('s'), d));   // served
    EXPECT_FALSE(q.push(named('c'), e));  // the whole is full
}

TEST(DecodeQueueOrder, AmongCostlyDatagramsTheSenderWhoseDecodesCostLeastGoesFirst) {
    // "h" takes 50 ms of the decoder's time, "x" waits until the test lets it go, anything else
    // is quick. Every datagram counts as costly.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> done;
    bool holding = true;
    bool heldStarted = false;
    auto queue = SenderDecodeQueue::start(
        {.workers = 1},
        [&](wire::ByteView datagram, const state::Recipient&, SenderDecodeQueue::Memory) {
            const std::string name(datagram.begin(), datagram.end());
            if (name == "h") {
                const auto spin = [] {
                    timespec now{};
                    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
                    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
                };
                for (const double start = spin(); spin() - start < 0.05;) {
                }
            }
            std::unique_lock lock(mutex);
            if (name == "x") {
                heldStarted = true;
                changed.notify_all();
                changed.wait(lock, [&] { return !holding; });
            }
            done.push_back(name);
            changed.notify_all();
        },
        [](wire::ByteView) { return SenderDecodeQueue::Sorted{.cheap = false}; });
    ASSERT_NE(queue, nullptr);
    const auto push = [&](const std::string& name, const state::Recipient& sender) {
        return queue->push(
            wire::ByteView(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()),
            sender);
    };
    const auto doneOnce = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return done.size() >= count; });
        return done;
    };
    ASSERT_TRUE(push("h", a));
    ASSERT_TRUE(push("l", b));
    ASSERT_EQ(doneOnce(2).size(), 2u);
    // While the only worker is held, a (costly so far), b (cheap so far) and c (never heard)
    // queue in that order.
    ASSERT_TRUE(push("x", e));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return heldStarted; }));
    }
    ASSERT_TRUE(push("a2", a));
    ASSERT_TRUE(push("b2", b));
    ASSERT_TRUE(push("c2", c));
    {
        std::lock_guard lock(mutex);
        holding = false;
        changed.notify_all();
    }
    EXPECT_THAT(doneOnce(6), ElementsAre("h", "l", "x", "b2", "c2", "a2"));
    queue->stop();
}

}  // namespace
}  // namespace tolvane::remote
