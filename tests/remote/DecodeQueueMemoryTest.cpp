#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "HeldDecodeQueue.h"
#include "remote/RecipientAddress.h"
#include "remote/SenderDecodeQueue.h"

// Each lane of the decode queue has decode memory of its own: a decode takes its share with its
// turn and holds it until the message it gave is dropped. A lane whose share is held waits
// without holding a worker, and no other lane's work waits for it.

namespace tolvane::remote::decode_memory {
namespace {

using ::testing::Contains;
using ::testing::Not;
using testing::HeldQueue;
using testing::sortByName;

constexpr std::size_t kShare = 1000;

const state::Recipient served = makeRecipient("10.0.4.1", 1);
const state::Recipient newcomer = makeRecipient("10.0.4.2", 1);
const state::Recipient stranger = makeRecipient("10.0.4.3", 1);
const state::Recipient otherStranger = makeRecipient("10.0.4.4", 1);
const state::Recipient reader = makeRecipient("10.0.4.5", 1);
const state::Recipient otherReader = makeRecipient("10.0.4.6", 1);

// Two datagram workers, both free for strangers, so that only memory holds a lane back.
SenderDecodeQueue::Limits lanes() {
    return {.workers = 2,
            .strangerWorkers = 2,
            .bodyWorkers = 2,
            .cheapMemory = kShare,
            .servedMemory = kShare,
            .strangerMemory = kShare,
            .bodyMemory = kShare};
}

// One item of work: a datagram (by its name, see sortByName) or a body.
struct Item {
    std::string name;
    state::Recipient from;
    bool body = false;
};

bool push(HeldQueue& q, const Item& item, std::size_t memory) {
    if (item.body) {
        return q.pushPayload(item.name, 100, item.from, memory);
    }
    return q.push(item.name + "#" + std::to_string(memory), item.from);
}

std::string started(const Item& item, std::size_t memory) {
    return item.body ? item.name : item.name + "#" + std::to_string(memory);
}

TEST(DecodeQueueMemory, ALaneWhoseMemoryIsHeldWaitsAndEveryOtherLaneGoesOn) {
    struct Lane {
        const char* name;
        Item holder;   // takes the whole share and is held
        Item waiting;  // of the same lane, another sender: waits for memory
    };
    const Lane kLanes[] = {
        {"cheap datagrams", {"c-state", newcomer}, {"c-scan", makeRecipient("10.0.4.9", 1)}},
        {"served controllers", {"p-state", served}, {"p-scan", served}},
        {"strangers", {"s-state", stranger}, {"s-state2", otherStranger}},
        {"bodies", {"show", reader, true}, {"show2", otherReader, true}},
    };
    for (const Lane& full : kLanes) {
        SCOPED_TRACE(std::string("the ") + full.name + "' memory is held");
        HeldQueue q(lanes(), sortByName);
        ASSERT_NE(q.queue, nullptr);
        q.queue->setServed({served.address()});
        ASSERT_TRUE(push(q, full.holder, kShare));
        ASSERT_THAT(q.startedOnce(1), Contains(started(full.holder, kShare)));
        ASSERT_TRUE(push(q, full.waiting, 1));
        std::size_t count = 1;
        // The other lanes' work each takes the worker its door has free, and gives it back.
        for (const Lane& other : kLanes) {
            if (&other == &full) {
                continue;
            }
            SCOPED_TRACE(std::string("then the ") + other.name + "'");
            ASSERT_TRUE(push(q, other.waiting, kShare));
            const auto taken = q.startedOnce(++count);
            ASSERT_THAT(taken, Contains(started(other.waiting, kShare)));
            q.held.release(started(other.waiting, kShare));
        }
        EXPECT_THAT(q.startedOnce(count), Not(Contains(started(full.waiting, 1))));
        // Its memory back, the waiting one of the lane goes.
        q.held.release(started(full.holder, kShare));
        EXPECT_THAT(q.startedOnce(count + 1), Contains(started(full.waiting, 1)));
    }
}

}  // namespace
}  // namespace tolvane::remote::decode_memory
