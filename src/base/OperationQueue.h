#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvane::base {

// Handle of one operation added to an OperationQueue. Copies refer to the same operation; a
// default-constructed handle refers to none.
class Operation {
  public:
    enum class Status { queued, running, finished, cancelled };

    Operation() = default;

    // Cancels the operation if it has not started yet: it will never run and its work is
    // released. Returns true when this call cancelled it; a running or finished operation is
    // left alone.
    bool cancel();
    Status status() const;
    bool isCancelled() const { return status() == Status::cancelled; }
    bool isFinished() const { return status() == Status::finished; }

    struct State;

  private:
    friend class OperationQueue;
    explicit Operation(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
};

// Runs operations on at most `maxConcurrent` worker threads, in the order they were added.
// The destructor cancels what has not started and waits for the running operations.
class OperationQueue {
  public:
    using Work = std::function<void()>;

    OperationQueue(std::string name, std::size_t maxConcurrent);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    const std::string& name() const { return name_; }
    std::size_t maxConcurrent() const { return maxConcurrent_; }

    Operation add(Work work);

    // Cancels every operation that has not started.
    void cancelAll();

    // Blocks until no operation is queued or running. Must not be called from an operation of
    // this queue.
    void waitUntilAllFinished();

    // Operations queued or running.
    std::size_t operationCount() const;

  private:
    void runWorker();

    std::string name_;
    std::size_t maxConcurrent_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::shared_ptr<Operation::State>> queued_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace tolvane::base
