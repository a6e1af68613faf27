#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace tolvane::remote {

// A fixed number of worker threads over a queue of bounded length. A full queue makes the
// caller (the accepting thread) wait for room, so load turns into back-pressure on accepting
// instead of into unbounded memory.
class BoundedTaskQueue final : public httplib::TaskQueue {
  public:
    BoundedTaskQueue(std::size_t workers, std::size_t capacity);
    ~BoundedTaskQueue() override;

    void enqueue(std::function<void()> task) override;
    // Runs what is queued, then joins the workers.
    void shutdown() override;

  private:
    void work();

    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable taskReady_;
    std::condition_variable roomReady_;
    std::deque<std::function<void()>> tasks_;
    bool shuttingDown_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace tolvane::remote
