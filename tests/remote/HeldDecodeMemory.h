#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "remote/GQuorlin.h"
#include "remote/RecipientAddress.h"
#include "remote/SenderDecodeQueue.h"

namespace tolvane::remote::testing {

// Takes `bytes` of the bodies' decode memory of a node and keeps it until released: a job at the
// bodies' door that hands its memory over and ends, so that the bodies' worker is free and only
// memory is short, as when a decoded show waits for the main thread.
class HeldBodyMemory {
  public:
    HeldBodyMemory(GQuorlin& node, std::size_t bytes) {
        auto handed = std::make_shared<std::promise<SenderDecodeQueue::Memory>>();
        auto memory = handed->get_future();
        SenderDecodeQueue::Job job;
        job.memory = bytes;
        job.run = [handed](SenderDecodeQueue::Memory claim) { handed->set_value(std::move(claim)); };
        job.dropped = [] {};
        if (node.decodeInTurn(0, makeRecipient("127.0.66.1", 9), std::move(job)) &&
            memory.wait_for(std::chrono::seconds(60)) == std::future_status::ready) {
            memory_.emplace(memory.get());
        }
    }
    // The whole of it.
    explicit HeldBodyMemory(GQuorlin& node)
        : HeldBodyMemory(node, node.config().decodeQueue.bodyMemory) {}

    bool held() const { return memory_.has_value() && memory_->bytes() > 0; }
    void release() { memory_.reset(); }

  private:
    std::optional<SenderDecodeQueue::Memory> memory_;
};

}  // namespace tolvane::remote::testing
