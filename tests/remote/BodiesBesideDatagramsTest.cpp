#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "NodeFixture.h"
#include "base/LoadedMachineWait.h"

// HTTP bodies waiting for their decode, or being decoded, leave the datagrams their room and
// their workers: a newcomer's scan, a served controller's state and a stranger's costly state
// all go through while a body larger than all the datagrams' room waits behind another body's
// decode.

namespace tolvane::remote::testing {
namespace {

using namespace std::chrono_literals;
using tolvane::testing::kLoadedMachineWait;

constexpr std::size_t kDatagramRoom = 64u << 10;

// A body's decode, held until the test lets it go (at the latest when the holder goes, so that
// a failing test still ends).
class HeldBody {
  public:
    ~HeldBody() { release(); }

    SenderDecodeQueue::Job job() {
        SenderDecodeQueue::Job job;
        job.run = [state = state_](SenderDecodeQueue::Memory) {
            std::unique_lock lock(state->mutex);
            state->started = true;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released; });
        };
        job.dropped = [] {};
        return job;
    }
    bool started() {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, kLoadedMachineWait,
                                        [this] { return state_->started; });
    }
    void release() {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class BodiesBesideDatagramsTest : public NodeFixture {
  protected:
    void SetUp() override {
        GQuorlinConfig c = config();
        c.decodeQueue.datagramBytes = kDatagramRoom;
        node_ = makeNode(c);
        ASSERT_TRUE(node_);
        node_->setServerDelegate(&delegate_);
    }

    // A state for this player's first output marked by `mark`, large enough to go out packed
    // with LZMA, as a show does: costly to decode.
    static wire::Message stateMarked(const std::string& mark) {
        state::GMultiScreenState element;
        element.ids[kMachineGUID] = {"Mac"};
        element.state.trackID = mark + std::string(3000, 'q');
        return wire::Message::setState({element});
    }

    bool taken(const std::string& mark) const {
        return std::any_of(delegate_.states.begin(), delegate_.states.end(), [&](const auto& s) {
            return s.state.trackID && s.state.trackID->rfind(mark + "q", 0) == 0;
        });
    }

    // Sends a costly state from `controller` and waits until the player took it.
    bool sendState(TestController& controller, const std::string& mark) {
        controller.aimAt(node_->boundPort());
        EXPECT_EQ(controller.send(stateMarked(mark), wire::PayloadType::jsonLZMA), '.');
        return pumpUntil([&] { return taken(mark); }, kLoadedMachineWait);
    }
};

TEST_F(BodiesBesideDatagramsTest, AScanAndStatesGoThroughWhileALargeBodyWaitsBehindAnotherBody) {
    const Recipient readFrom = makeRecipient("127.0.8.1", 9);
    struct Case {
        const char* name;
        Recipient waitingFrom;
    };
    const Case cases[] = {
        {"the same sender's body is being decoded", readFrom},
        {"another sender's body is being decoded", makeRecipient("127.0.8.2", 9)},
    };
    // The controller the player serves: it took its state before.
    ASSERT_TRUE(sendState(controller_, "served before"));
    int round = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ++round;
        HeldBody reading;
        ASSERT_TRUE(node_->decodeInTurn(1u << 20, readFrom, reading.job()));
        ASSERT_TRUE(reading.started());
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
        EXPECT_TRUE(sendState(controller_, "served " + std::to_string(round)))
            << "the served controller's state was not taken";
        TestController stranger("127.0.0." + std::to_string(5 + round));
        EXPECT_TRUE(sendState(stranger, "stranger " + std::to_string(round)))
            << "a stranger's state was not taken";
        EXPECT_FALSE(*waitingRan) << "the waiting body did not wait";

        reading.release();
        EXPECT_TRUE(pumpUntil([&] { return waitingRan->load(); }, kLoadedMachineWait))
            << "the waiting body was not decoded once the other was";
    }
}

}  // namespace
}  // namespace tolvane::remote::testing
