/*
 * Runs work on a fixed pool of at least one worker thread, which takes shared Operation::State
 * objects from a deque in FIFO order. Each state's atomic status leaves queued exactly once,
 * either to running when a worker claims it or to cancelled through Operation::cancel. A cancelled
 * state may therefore sit in the deque until a worker pops and skips it. mutex_ guards the deque
 * and running_; wake_ wakes workers and idle_ wakes waitUntilAllFinished. Destruction cancels what
 * is queued, stops the workers and joins them, so work already running finishes first.
 */
#include "base/OperationQueue.h"

#include <algorithm>
#include <atomic>

#include "base/ThreadName.h"

namespace tolvane::base {

// The status decides who owns `work`: only the one that moves it out of `queued` touches it.
struct Operation::State {
    std::atomic<Status> status{Status::queued};
    OperationQueue::Work work;

    bool claim(Status to) {
        Status expected = Status::queued;
        return status.compare_exchange_strong(expected, to);
    }
};

bool Operation::cancel() {
    if (!state_ || !state_->claim(Status::cancelled)) {
        return false;
    }
    state_->work = nullptr;
    return true;
}

Operation::Status Operation::status() const {
    return state_ ? state_->status.load() : Status::cancelled;
}

OperationQueue::OperationQueue(std::string name, std::size_t maxConcurrent)
    : name_(std::move(name)), maxConcurrent_(std::max<std::size_t>(1, maxConcurrent)) {
    workers_.reserve(maxConcurrent_);
    for (std::size_t i = 0; i < maxConcurrent_; ++i) {
        // Workers capture this and start at once; the destructor joins them before the members are
        // destroyed.
        workers_.emplace_back([this] { runWorker(); });
    }
}

OperationQueue::~OperationQueue() {
    cancelAll();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) {
        worker.join();
    }
}

Operation OperationQueue::add(Work work) {
    auto state = std::make_shared<Operation::State>();
    state->work = std::move(work);
    {
        std::lock_guard lock(mutex_);
        queued_.push_back(state);
    }
    wake_.notify_one();
    return Operation(std::move(state));
}

void OperationQueue::cancelAll() {
    std::deque<std::shared_ptr<Operation::State>> queued;
    {
        std::lock_guard lock(mutex_);
        // The deque is swapped out under the lock and cancelled outside it; an operation a worker
        // has already claimed fails the claim and keeps running.
        queued.swap(queued_);
    }
    for (auto& state : queued) {
        Operation(state).cancel();
    }
    idle_.notify_all();
}

void OperationQueue::waitUntilAllFinished() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] {
        // Cancelled operations still in the deque count for nothing.
        bool anyQueued = std::any_of(queued_.begin(), queued_.end(), [](const auto& state) {
            return state->status.load() == Operation::Status::queued;
        });
        return running_ == 0 && !anyQueued;
    });
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(mutex_);
    std::size_t count = running_;
    for (const auto& state : queued_) {
        if (state->status.load() == Operation::Status::queued) {
            ++count;
        }
    }
    return count;
}

void OperationQueue::runWorker() {
    setCurrentThreadName(name_);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
        // A worker exits only once stopping_ is set and the deque is empty; anything still queued
        // is taken first.
        if (queued_.empty()) {
            return;
        }
        auto state = std::move(queued_.front());
        queued_.pop_front();
        if (!state->claim(Operation::Status::running)) {
            idle_.notify_all();  // a cancelled operation left the queue
            continue;
        }
        ++running_;
        lock.unlock();
        // The work runs without the lock, so add and the other workers proceed meanwhile; it is
        // destroyed before finished is stored, so its captures are gone before waiters see
        // running_ drop.
        Work work = std::move(state->work);
        state->work = nullptr;
        work();
        work = nullptr;
        state->status.store(Operation::Status::finished);
        lock.lock();
        --running_;
        idle_.notify_all();
    }
}

}  // namespace tolvane::base
