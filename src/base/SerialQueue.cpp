/*
 * Implements the one-thread queue. async appends work under the mutex and wakes the worker. The
 * worker takes one item at a time, runs it without holding the lock, and returns only when it is
 * stopping and the queue is empty. sync is built on async: it waits on a local flag. It runs the
 * work inline when called on the worker itself, because waiting there would never end.
 */
#include "base/SerialQueue.h"

#include "base/ThreadName.h"

namespace tolvane::base {

SerialQueue::SerialQueue(std::string name) : name_(std::move(name)) {
    // The thread starts in the body, after every member is constructed, because runWorker uses
    // them all at once.
    worker_ = std::thread([this] { runWorker(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    // join waits for the worker to drain every queued item before the members are destroyed.
    worker_.join();
}

void SerialQueue::async(Work work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void SerialQueue::sync(const Work& work) {
    if (isCurrent()) {
        work();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    std::exception_ptr failure;
    // Capturing locals by reference is fine here, because sync does not return until `done` is
    // set.
    async([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // The flag is set and the signal is sent under doneMutex. The waiter cannot wake and
        // destroy doneSignal until this lock is released, which happens after notify_one.
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock lock(doneMutex);
    // The predicate covers a notify that comes before the wait starts, and also spurious wakeups.
    doneSignal.wait(lock, [&] { return done; });
    if (failure) {
        std::rethrow_exception(failure);
    }
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == worker_.get_id();
}

void SerialQueue::runWorker() {
    setCurrentThreadName(name_);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !work_.empty(); });
        if (work_.empty()) {
            return;  // stopping, and everything queued has run
        }
        Work next = std::move(work_.front());
        work_.pop_front();
        // The lock is released while the work runs, so async can be called meanwhile, including by
        // the work itself.
        lock.unlock();
        next();
        next = nullptr;  // release captures outside the lock
        lock.lock();
    }
}

}  // namespace tolvane::base
