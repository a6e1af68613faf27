/*
 * Workers sleep on taskReady_ until a task or shutdown arrives; enqueue sleeps on roomReady_ until
 * the deque is below capacity, and each worker signals room after taking a task. Shutdown sets the
 * flag, wakes both sides and joins, and workers finish the deque before exiting.
 */
#include "remote/BoundedTaskQueue.h"

#include <algorithm>

namespace tolvane::remote {

BoundedTaskQueue::BoundedTaskQueue(std::size_t workers, std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)) {
    // A zero count is raised to one so that something always drains the queue.
    workers = std::max<std::size_t>(workers, 1);
    workers_.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) {
        workers_.emplace_back([this] { work(); });
    }
}

BoundedTaskQueue::~BoundedTaskQueue() {
    shutdown();
}

void BoundedTaskQueue::enqueue(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    roomReady_.wait(lock, [this] { return tasks_.size() < capacity_ || shuttingDown_; });
    tasks_.push_back(std::move(task));
    lock.unlock();
    taskReady_.notify_one();
}

void BoundedTaskQueue::shutdown() {
    {
        std::lock_guard lock(mutex_);
        shuttingDown_ = true;
    }
    taskReady_.notify_all();
    roomReady_.notify_all();
    for (auto& worker : workers_) {
        if (worker.joinable()) {
            worker.join();
        }
    }
}

void BoundedTaskQueue::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            taskReady_.wait(lock, [this] { return !tasks_.empty() || shuttingDown_; });
            // Only reached empty once shuttingDown_ is set, so a worker exits only after the deque
            // is drained.
            if (tasks_.empty()) {
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // One task removed frees one slot, so one waiting enqueue is woken.
        roomReady_.notify_one();
        task();
    }
}

}  // namespace tolvane::remote
