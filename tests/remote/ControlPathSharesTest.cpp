#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MarkedStatesFixture.h"
#include "wire/DecodeLimits.h"

// What one kind of sender fills on the way from the socket to the main thread takes nothing of
// the others: while the main thread is busy, the messages waiting for it and the decode memory
// they hold are kept in shares, and a newcomer's scan, a served controller's state and an HTTP
// body each find theirs however full the others are.

namespace tolvane::remote::testing {
namespace {

using tolvane::testing::kLoadedMachineWait;

class ControlPathSharesTest : public MarkedStatesFixture {
  protected:
    // Scans answered late while the main thread is held; the main thread answers a scan first,
    // so that there is an announcement to answer them with.
    void startNode(GQuorlinConfig c) {
        c.lateScanAnswerSeconds = 0.05;
        node_ = makeNode(c);
        ASSERT_TRUE(node_);
        node_->setServerDelegate(&delegate_);
        TestController introducer("127.0.0.9");
        introducer.aimAt(node_->boundPort());
        introducer.send(wire::Message::scan(std::nullopt));
        ASSERT_TRUE(introducer.receive(pump(), kLoadedMachineWait));
        // The controller the player serves: its state was taken.
        ASSERT_TRUE(sendState(controller_, "served before"));
    }

    // A newcomer's scan, answered while the main thread is held: it found room in the queue
    // (a scan turned away is answered by nobody) and a decoder to read it.
    void expectNewcomerAnsweredWhileHeld(const std::string& address) {
        TestController newcomer(address);
        newcomer.aimAt(node_->boundPort());
        newcomer.send(wire::Message::scan(std::nullopt));
        const auto answer = newcomer.receive([] {}, kLoadedMachineWait);
        ASSERT_TRUE(answer) << "the newcomer's scan was not answered";
        EXPECT_EQ(answer->name, "ann");
    }
};

TEST_F(ControlPathSharesTest, SendersFillingTheirSharesOfTheQueueLeaveTheOthersTheirs) {
    ASSERT_NO_FATAL_FAILURE(startNode(config()));
    const auto& shares = node_->config().receiveQueue;
    const std::size_t others = shares[static_cast<std::size_t>(QueueShare::others)].whole;
    // With the main thread held, five addresses send subscriptions and scans until their share
    // is full and more are dropped.
    std::vector<std::unique_ptr<TestController>> flooders;
    for (int i = 0; i < 5; ++i) {
        flooders.push_back(std::make_unique<TestController>("127.0.1." + std::to_string(i + 1)));
        flooders.back()->aimAt(node_->boundPort());
    }
    const auto deadline = std::chrono::steady_clock::now() + kLoadedMachineWait;
    while ((node_->queuedMessageCount() < others || node_->droppedMessageCount() == 0) &&
           std::chrono::steady_clock::now() < deadline) {
        for (auto& flooder : flooders) {
            for (int i = 0; i < 100; ++i) {
                flooder->send(wire::Message::sub(std::nullopt));
            }
            for (int i = 0; i < 10; ++i) {
                flooder->send(wire::Message::scan(std::nullopt));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(node_->queuedMessageCount(), others);
    ASSERT_GT(node_->droppedMessageCount(), 0u);

    // Each of the others still finds its room.
    ASSERT_NO_FATAL_FAILURE(expectNewcomerAnsweredWhileHeld("127.0.0.5"));
    sendMarked(controller_, "served while full");
    ASSERT_TRUE(node_->enqueueReceived(stateMarked("a body while full"),
                                       makeRecipient("127.0.8.1", 9), MessageOrigin::http));
    EXPECT_TRUE(pumpUntil([&] { return taken("served while full"); }, kLoadedMachineWait))
        << "the served controller's state was dropped";
    EXPECT_TRUE(taken("a body while full"));
}

TEST_F(ControlPathSharesTest, ScansAnsweredLateMakeWayForNewcomersWhileForgedScansFillTheirShare) {
    ASSERT_NO_FATAL_FAILURE(startNode(config()));
    const std::size_t share =
        node_->config().receiveQueue[static_cast<std::size_t>(QueueShare::scans)].whole;
    // With the main thread held, forged addresses each scan once until the scans' share is
    // full; the late answers deal with every one of them (the strangers' allowance runs out on
    // the way).
    std::vector<std::unique_ptr<TestController>> forged;
    for (std::size_t i = 0; i < share; ++i) {
        forged.push_back(std::make_unique<TestController>("127.0." + std::to_string(4 + i / 200) +
                                                          "." + std::to_string(1 + i % 200)));
        forged.back()->aimAt(node_->boundPort());
        forged.back()->send(wire::Message::scan(std::nullopt));
    }
    ASSERT_TRUE(waitForQueued(share, kLoadedMachineWait));
    ASSERT_TRUE(waitForLateScans());
    // A newcomer asking again, as a controller does, is answered while the main thread is
    // still held: each of its scans made its way into the full share and was dealt with.
    TestController newcomer("127.0.0.5");
    newcomer.aimAt(node_->boundPort());
    bool answered = false;
    for (int ask = 1; ask <= 3 && !answered; ++ask) {
        SCOPED_TRACE("ask " + std::to_string(ask));
        const auto dropped = node_->droppedMessageCount();
        newcomer.send(wire::Message::scan(std::nullopt));
        const auto deadline = std::chrono::steady_clock::now() + kLoadedMachineWait;
        while (node_->lateScansWaiting() == 0 && node_->droppedMessageCount() == dropped &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(node_->droppedMessageCount(), dropped) << "the scan found no room";
        ASSERT_TRUE(waitForLateScans());
        // Its answer, when it was given one, was sent before the late answers were done.
        answered = newcomer.receive([] {}, std::chrono::milliseconds(0)).has_value();
    }
    EXPECT_TRUE(answered) << "the newcomer was not answered in three asks";
}

TEST_F(ControlPathSharesTest, DecodedMessagesHoldingTheirLanesMemoryLeaveTheOtherLanesTheirs) {
    // Room in the served controllers' and the strangers' memory for one costly datagram at its
    // peak and a kilobyte beside it: one decoded state waiting for the main thread holds the
    // next of its lane back.
    GQuorlinConfig c = config();
    c.decodeQueue.servedMemory = wire::kDatagramDecodeLimits.peakBytes + 1024;
    c.decodeQueue.strangerMemory = wire::kDatagramDecodeLimits.peakBytes + 1024;
    ASSERT_NO_FATAL_FAILURE(startNode(c));
    TestController stranger("127.0.2.1");
    TestController otherStranger("127.0.2.2");
    // With the main thread held, a stranger's costly state and the served controller's are
    // decoded and wait for it; the next of each lane waits for their memory.
    sendMarked(stranger, "stranger 1");
    sendMarked(controller_, "served 1");
    ASSERT_TRUE(waitForQueued(2, kLoadedMachineWait));
    sendMarked(otherStranger, "stranger 2");
    sendMarked(controller_, "served 2");

    // A newcomer's scan is read and answered, and a body is decoded meanwhile.
    ASSERT_NO_FATAL_FAILURE(expectNewcomerAnsweredWhileHeld("127.0.0.5"));
    const auto bodyRan = std::make_shared<std::atomic<bool>>(false);
    SenderDecodeQueue::Job body;
    body.memory = 1u << 20;
    body.run = [bodyRan](SenderDecodeQueue::Memory) { *bodyRan = true; };
    body.dropped = [] {};
    ASSERT_TRUE(node_->decodeInTurn(1024, makeRecipient("127.0.8.1", 9), std::move(body)));
    const auto bodyDeadline = std::chrono::steady_clock::now() + kLoadedMachineWait;
    while (!*bodyRan && std::chrono::steady_clock::now() < bodyDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(*bodyRan) << "the body was not decoded";
    // The two waiting states were neither decoded nor refused: once the main thread drops the
    // first two, they are read and taken.
    EXPECT_EQ(node_->queuedMessageCount(), 3u);
    EXPECT_TRUE(pumpUntil([&] { return taken("stranger 2") && taken("served 2"); },
                          kLoadedMachineWait))
        << "a state that waited for its lane's memory was lost";
    EXPECT_LT(takenAt("served 1"), takenAt("served 2"));
}

}  // namespace
}  // namespace tolvane::remote::testing
