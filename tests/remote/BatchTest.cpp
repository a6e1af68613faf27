/*
 * Drives a node through the fixture's hand-run main-thread queue to check batching. Datagrams and
 * commands queued before a turn reach the server delegate inside one open/apply pair, in arrival
 * order. A turn does nothing when the server delegate was cleared, or when the node was released
 * before the turn ran.
 */
#include <gmock/gmock.h>

#include "NodeFixture.h"

// Messages that arrive before the main thread turns are handled as one batch.

namespace tolvane::remote::testing {
namespace {

using ::testing::ElementsAreArray;

// Each state carries its index in slideNumber, so the states the delegate recorded can be checked
// against the order they were sent in.
state::GScreenState numbered(int i) {
    state::GScreenState s;
    s.slideNumber = i;
    return s;
}

class BatchTest : public NodeFixture {};

TEST_F(BatchTest, ManyDatagramsBeforeOneTurnReachTheServerInOneBatchInArrivalOrder) {
    constexpr int kCount = 200;
    for (int i = 0; i < kCount; ++i) {
        controller_.send(wire::Message::stateUpdate({{i % 2 ? "Mac#2" : "Mac", numbered(i)}}));
    }
    ASSERT_TRUE(waitForQueued(kCount));
    EXPECT_EQ(queue_.pendingCount(), 1u);  // one turn is pending for all of them

    queue_.runPending();
    // The expected calls are open, one state line per datagram with a single count 1 after the
    // first state, then apply: 203 lines for 200 datagrams.
    std::vector<std::string> expected{"open"};
    for (int i = 0; i < kCount; ++i) {
        expected.push_back(i % 2 ? "state Mac#2" : "state Mac");
        if (i == 0) {
            expected.push_back("count 1");
        }
    }
    expected.push_back("apply");
    EXPECT_THAT(delegate_.calls, ElementsAreArray(expected));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(delegate_.states[i].state.slideNumber, i);
    }
    // Running the turn also leaves the node's own queue empty.
    EXPECT_EQ(node_->queuedMessageCount(), 0u);
}

TEST_F(BatchTest, ACommandFromAnotherThreadJoinsTheBatchOfTheDatagramBeforeIt) {
    controller_.send(wire::Message::stateUpdate({{"Mac", numbered(1)}}));
    ASSERT_TRUE(waitForQueued(1));
    // The HTTP command route hands its messages over from its own threads.
    std::thread([&] {
        // Queued from a second thread before the turn runs. It comes from a sender other than
        // controller_, and count 2 follows its state.
        EXPECT_TRUE(node_->enqueueReceived(wire::Message::stateUpdate({{"Mac#2", numbered(2)}}),
                                           makeRecipient("127.0.0.1", 48184)));
    }).join();
    queue_.runPending();
    EXPECT_THAT(delegate_.calls, ElementsAreArray({"open", "state Mac", "count 1", "state Mac#2",
                                                   "count 2", "apply"}));
    EXPECT_EQ(queue_.pendingCount(), 0u);
}

TEST_F(BatchTest, WithoutAServerTheBatchIsNeitherOpenedNorApplied) {
    node_->setServerDelegate(nullptr);
    node_->enqueueReceived(wire::Message::setState({}), controller_.address());
    queue_.runPending();
    EXPECT_TRUE(delegate_.calls.empty());
    EXPECT_EQ(node_->subscriberCount(), 1u);
}

// The order matters: the message is queued first so that a turn is pending, then the delegate is
// cleared and the node freed. runPending still reports the one turn it ran, but nothing reaches
// the delegate.
TEST_F(BatchTest, APendingTurnOfAStoppedAndReleasedNodeDoesNothing) {
    node_->enqueueReceived(wire::Message::setState({}), controller_.address());
    node_->setServerDelegate(nullptr);
    node_.reset();
    EXPECT_EQ(queue_.runPending(), 1u);
    EXPECT_TRUE(delegate_.calls.empty());
}

}  // namespace
}  // namespace tolvane::remote::testing
