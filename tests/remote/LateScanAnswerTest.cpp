#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "NodeFixture.h"
#include "remote/datagram/LateAnswers.h"

// A scan waits for the main thread behind whatever its turn holds, and adopting a large show
// can hold it for a second on a slow machine. A scan still waiting a moment after it came is
// answered off the main thread, with the last announcement made, and only once; a scan the
// main thread takes in time gets the main thread's own answer, made as it stands.

namespace tolvane::remote::testing {
namespace {

using namespace std::chrono_literals;

TEST(LateAnswersTest, AnswersWhatIsStillUnclaimedAtItsDeadlineInOrderAndWithinItsRoom) {
    auto late = LateAnswers::start(50ms, 3);
    std::mutex mutex;
    std::vector<int> answered;
    const auto answer = [&](int which) {
        return [&, which](AnswerClaim& claim) {
            if (claim.take()) {
                std::lock_guard lock(mutex);
                answered.push_back(which);
            }
        };
    };
    const auto first = late->watch(answer(1));
    const auto second = late->watch(answer(2));
    const auto third = late->watch(answer(3));
    ASSERT_TRUE(first && second && third);
    EXPECT_FALSE(late->watch(answer(4))) << "watched beyond its room";
    // The main thread answers the second in time: it is not answered again, and its room is
    // free for another.
    EXPECT_TRUE(second->take());
    const auto fifth = late->watch(answer(5));
    EXPECT_TRUE(fifth);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (late->waitingCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(answered, (std::vector<int>{1, 3, 5}));
}

TEST(LateAnswersTest, StoppingDropsWhatWaitsUnanswered) {
    auto late = LateAnswers::start(std::chrono::hours(1), 4);
    std::atomic<int> answered = 0;
    const auto claim = late->watch([&](AnswerClaim&) { ++answered; });
    ASSERT_TRUE(claim);
    late->stop();
    EXPECT_EQ(answered, 0);
    EXPECT_FALSE(claim->isTaken());
    EXPECT_FALSE(late->watch([&](AnswerClaim&) { ++answered; }));
}

class LateScanAnswerTest : public NodeFixture {
  protected:
    void SetUp() override {
        GQuorlinConfig c = config();
        c.lateScanAnswerSeconds = 0.1;
        node_ = makeNode(c);
        ASSERT_TRUE(node_);
        node_->setServerDelegate(&delegate_);
        delegate_.screens["Mac"].name = "as it was";
    }

    // Sends a scan while the main thread is held (the test does not turn its queue) and
    // waits until the late-answer thread has dealt with it.
    void scanWhileHeld() {
        const std::size_t queued = node_->queuedMessageCount();
        controller_.send(wire::Message::scan(std::nullopt));
        ASSERT_TRUE(waitForQueued(queued + 1, 60s));
        ASSERT_TRUE(waitForLateScans());
    }

    static std::optional<std::string> reportedName(
        const std::optional<TestController::Received>& received) {
        if (!received || !received->message) {
            return std::nullopt;
        }
        const auto* info = std::get_if<state::GNodeInfo>(&received->message->payload);
        if (!info || !info->screens.contains("Mac")) {
            return std::nullopt;
        }
        return info->screens.at("Mac").name;
    }
};

TEST_F(LateScanAnswerTest, AScanTheMainThreadIsLateForIsAnsweredOnceWithTheLastAnnouncement) {
    // Nothing announced yet: there is nothing to answer with but what the main thread makes.
    ASSERT_NO_FATAL_FAILURE(scanWhileHeld());
    EXPECT_FALSE(controller_.receive(nullptr, 0ms)) << "answered late with no announcement";
    EXPECT_EQ(reportedName(controller_.receive(pump())), "as it was");
    EXPECT_TRUE(controller_.receiveAll(pump(), 300ms).empty()) << "a second answer came";

    // What the main thread would report changes, and then it is held.
    delegate_.screens["Mac"].name = "changed";
    ASSERT_NO_FATAL_FAILURE(scanWhileHeld());
    EXPECT_EQ(reportedName(controller_.receive(nullptr, 0ms)), "as it was")
        << "the scan was not answered while the main thread was held";
    EXPECT_EQ(node_->queuedMessageCount(), 1u);
    // Its turn comes: it is not answered again.
    EXPECT_TRUE(controller_.receiveAll(pump(), 300ms).empty()) << "a second answer came";
    EXPECT_EQ(node_->queuedMessageCount(), 0u);

    // A scan the main thread takes in time is answered as things stand, once.
    EXPECT_EQ(reportedName(exchange(wire::Message::scan(std::nullopt))), "changed");
    EXPECT_TRUE(controller_.receiveAll(pump(), 300ms).empty()) << "a second answer came";
}

}  // namespace
}  // namespace tolvane::remote::testing
