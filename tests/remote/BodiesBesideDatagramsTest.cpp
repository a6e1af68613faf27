#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "MarkedStatesFixture.h"
#include "base/LoadedMachineWait.h"

// HTTP bodies waiting for their decode, or being decoded, leave the datagrams their room, their
// workers and their decode memory: a newcomer's scan, a served controller's scan, renewal and
// state and a stranger's costly state all go through while a body larger than all the
// datagrams' room waits behind another body's decode. When the body being read is the served
// controller's own, only its state waits for it.

namespace tolvane::remote::testing {
namespace {

using namespace std::chrono_literals;
using tolvane::testing::kLoadedMachineWait;

constexpr std::size_t kDatagramRoom = 64u << 10;

// A body being decoded, held until the test lets it go (at the latest when the holder goes, so
// that a failing test still ends). As a real body's decode does, it holds the decode memory its
// turn came with, and ends by queueing its message, which keeps that memory until the main
// thread drops it.
class HeldBody {
  public:
    ~HeldBody() { release(); }

    SenderDecodeQueue::Job job(GQuorlin& node, const Recipient& sender, wire::Message message) {
        SenderDecodeQueue::Job job;
        job.memory = node.config().decodeQueue.bodyMemory;
        job.run = [state = state_, &node, sender,
                   message = std::make_shared<wire::Message>(std::move(message))](
                      SenderDecodeQueue::Memory memory) {
            {
                std::unique_lock lock(state->mutex);
                state->started = true;
                state->memoryHeld = memory.bytes();
                state->changed.notify_all();
                state->changed.wait(lock, [&] { return state->released; });
            }
            message->heldMemory =
                std::make_shared<const SenderDecodeQueue::Memory>(std::move(memory));
            state->queued = node.enqueueReceived(std::move(*message), sender, MessageOrigin::http);
        };
        job.dropped = [] {};
        return job;
    }
    // Whether its decode began, with its memory.
    bool started() {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, kLoadedMachineWait,
                                        [this] { return state_->started; }) &&
               state_->memoryHeld > 0;
    }
    void release() {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }
    bool queued() const { return state_->queued; }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false;
        std::size_t memoryHeld = 0;
        bool released = false;
        std::atomic<bool> queued{false};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class BodiesBesideDatagramsTest : public MarkedStatesFixture {
  protected:
    void SetUp() override {
        GQuorlinConfig c = config();
        c.decodeQueue.datagramBytes = kDatagramRoom;
        node_ = makeNode(c);
        ASSERT_TRUE(node_);
        node_->setServerDelegate(&delegate_);
    }
};

TEST_F(BodiesBesideDatagramsTest, ScansRenewalsAndStatesGoThroughWhileALargeBodyWaitsBehindAnother) {
    const Recipient reader = makeRecipient("127.0.8.1", 9);
    // The controller the player serves: it took its state before.
    ASSERT_TRUE(sendState(controller_, "served before"));
    const Recipient served = controller_.address();
    struct Case {
        const char* name;
        Recipient readFrom;
        Recipient waitingFrom;
    };
    const Case cases[] = {
        {"another sender's body is read, and the same sender's waits", reader, reader},
        {"another sender's body is read, and another's waits", reader,
         makeRecipient("127.0.8.2", 9)},
        {"the served controller's own show is read, and its next waits", served, served},
    };
    int round = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ++round;
        const std::string mark = "body " + std::to_string(round);
        HeldBody reading;
        ASSERT_TRUE(node_->decodeInTurn(1u << 20, test.readFrom,
                                        reading.job(*node_, test.readFrom, stateMarked(mark))));
        ASSERT_TRUE(reading.started()) << "the body's decode did not begin with its memory";
        const auto waitingRan = std::make_shared<std::atomic<bool>>(false);
        SenderDecodeQueue::Job waiting;
        waiting.run = [waitingRan](SenderDecodeQueue::Memory) { *waitingRan = true; };
        waiting.dropped = [] {};
        ASSERT_TRUE(node_->decodeInTurn(4 * kDatagramRoom, test.waitingFrom, std::move(waiting)));

        TestController newcomer("127.0.0.5");
        newcomer.aimAt(node_->boundPort());
        newcomer.send(wire::Message::scan(std::nullopt));
        const auto answer = newcomer.receive(pump(), kLoadedMachineWait);
        ASSERT_TRUE(answer) << "the newcomer's scan was not answered";
        EXPECT_EQ(answer->name, "ann");
        // The served controller's scan and renewal go past its own show; its state waits for
        // the show when the show is its own.
        const bool ownShow = test.readFrom == served;
        for (const auto& message :
             {wire::Message::scan(std::nullopt), wire::Message::sub(std::nullopt)}) {
            controller_.send(message);
            const auto reply = controller_.receive(pump(), kLoadedMachineWait);
            ASSERT_TRUE(reply) << "the served controller's "
                               << (message.kind() == wire::MessageKind::scan ? "scan" : "renewal")
                               << " was not answered";
        }
        const std::string state = "served " + std::to_string(round);
        if (ownShow) {
            sendMarked(controller_, state);
        } else {
            EXPECT_TRUE(sendState(controller_, state))
                << "the served controller's state was not taken";
        }
        TestController stranger("127.0.0." + std::to_string(5 + round));
        EXPECT_TRUE(sendState(stranger, "stranger " + std::to_string(round)))
            << "a stranger's state was not taken";
        EXPECT_FALSE(*waitingRan) << "the waiting body did not wait";
        EXPECT_FALSE(taken(mark));
        if (ownShow) {
            EXPECT_FALSE(taken(state)) << "the controller's state went before its own show";
        }

        reading.release();
        EXPECT_TRUE(pumpUntil([&] { return taken(mark); }, kLoadedMachineWait))
            << "the body's message was not taken";
        EXPECT_TRUE(pumpUntil([&] { return waitingRan->load(); }, kLoadedMachineWait))
            << "the waiting body was not decoded once the other was";
        if (ownShow) {
            EXPECT_TRUE(pumpUntil([&] { return taken(state); }, kLoadedMachineWait));
            EXPECT_LT(takenAt(mark), takenAt(state)) << "the state went before the show";
        }
    }
}

}  // namespace
}  // namespace tolvane::remote::testing
