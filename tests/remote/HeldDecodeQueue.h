#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "remote/SenderDecodeQueue.h"

namespace tolvane::remote::testing {

// Datagrams whose name starts with "c" are cheap to decode; those whose name holds "scan" or
// "renew" need no order among what their sender sent; one whose name ends in "#N" claims N
// bytes of decode memory.
inline SenderDecodeQueue::Sorted sortByName(wire::ByteView datagram) {
    const std::string name(datagram.begin(), datagram.end());
    const auto mark = name.rfind('#');
    return {.cheap = !name.empty() && name[0] == 'c',
            .keepsOrder = name.find("scan") == std::string::npos &&
                          name.find("renew") == std::string::npos,
            .memory = mark == std::string::npos ? 0 : std::stoul(name.substr(mark + 1))};
}

// A decode that holds every datagram until the test lets it go, and notes which one each
// worker took, in the order they were taken. A datagram's bytes are its name.
class HeldDecodes {
  public:
    SenderDecodeQueue::Decode decode() {
        return [this](wire::ByteView datagram, const state::Recipient&, SenderDecodeQueue::Memory) {
            const std::string name(datagram.begin(), datagram.end());
            std::unique_lock lock(mutex_);
            started_.push_back(name);
            changed_.notify_all();
            changed_.wait(lock, [&] { return everything_ || released_.count(name) > 0; });
        };
    }

    void release(const std::string& name) {
        std::lock_guard lock(mutex_);
        released_.insert(name);
        changed_.notify_all();
    }

    // The datagrams taken, once `count` have been; after a generous wait, those taken so far.
    std::vector<std::string> startedOnce(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return started_.size() >= count; });
        return started_;
    }

    // Lets everything go, now and later, so the workers can be joined.
    void releaseAll() {
        std::lock_guard lock(mutex_);
        everything_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> started_;
    std::set<std::string> released_;
    bool everything_ = false;
};

// A queue whose decodes are held; let go before the workers are joined, also when a test
// ends early.
struct HeldQueue {
    explicit HeldQueue(SenderDecodeQueue::Limits limits, SenderDecodeQueue::Sort sort = {})
        : queue(SenderDecodeQueue::start(limits, held.decode(), std::move(sort))) {}
    ~HeldQueue() {
        held.releaseAll();
        if (queue) {
            queue->stop();
        }
    }
    // Queues a datagram whose bytes are `name`; false when it was dropped.
    bool push(const std::string& name, const state::Recipient& sender) {
        return queue->push(
            wire::ByteView(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()),
            sender);
    }
    // Queues a payload of `bytes` whose work is held as a datagram named `name` is; false
    // when it was dropped.
    bool pushPayload(const std::string& name, std::size_t bytes, const state::Recipient& sender,
                     std::size_t memory = 0) {
        SenderDecodeQueue::Job job;
        job.memory = memory;
        job.run = [this, name, sender](SenderDecodeQueue::Memory memory) {
            held.decode()(
                wire::ByteView(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()),
                sender, std::move(memory));
        };
        job.dropped = [] {};
        return queue->push(bytes, sender, std::move(job));
    }
    std::vector<std::string> startedOnce(std::size_t count) { return held.startedOnce(count); }

    HeldDecodes held;
    std::unique_ptr<SenderDecodeQueue> queue;
};

}  // namespace tolvane::remote::testing
