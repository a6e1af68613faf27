#pragma once

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "remote/SenderDecodeQueue.h"

namespace tolvane::remote::testing {

// Spends `seconds` of this thread's processor time, which is what a decode is charged.
inline void spendThreadSeconds(double seconds) {
    const auto threadSeconds = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    };
    for (const double start = threadSeconds(); threadSeconds() - start < seconds;) {
    }
}

// A decode queue of one worker whose datagrams all count as costly. A datagram's bytes are its
// name: a name given a cost spends that much of the decoder's time, "x" waits until the test
// lets it go, anything else is quick. Notes the names decoded, in order.
class TimedDecodes {
  public:
    explicit TimedDecodes(std::map<std::string, double> costs)
        : costs_(std::move(costs)),
          queue_(SenderDecodeQueue::start(
              {.workers = 1},
              [this](wire::ByteView datagram, const state::Recipient&, SenderDecodeQueue::Memory) {
                  decode(datagram);
              },
              [](wire::ByteView) { return SenderDecodeQueue::Sorted{.cheap = false}; })) {}
    ~TimedDecodes() {
        release();
        if (queue_) {
            queue_->stop();
        }
    }

    bool started() const { return queue_ != nullptr; }
    bool push(const std::string& name, const state::Recipient& sender) {
        return queue_->push(
            wire::ByteView(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()),
            sender);
    }
    // The names decoded, once `count` have been; after a generous wait, those decoded so far.
    std::vector<std::string> doneOnce(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return done_.size() >= count; });
        return done_;
    }
    // Whether "x" holds the worker, after a generous wait.
    bool holding() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return heldStarted_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }

  private:
    void decode(wire::ByteView datagram) {
        const std::string name(datagram.begin(), datagram.end());
        if (const auto cost = costs_.find(name); cost != costs_.end()) {
            spendThreadSeconds(cost->second);
        }
        std::unique_lock lock(mutex_);
        if (name == "x") {
            heldStarted_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !holding_; });
        }
        done_.push_back(name);
        changed_.notify_all();
    }

    const std::map<std::string, double> costs_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> done_;
    bool holding_ = true;
    bool heldStarted_ = false;
    // Last: its workers stop before the rest goes.
    std::unique_ptr<SenderDecodeQueue> queue_;
};

}  // namespace tolvane::remote::testing
