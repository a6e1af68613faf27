#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

namespace tolvane::base {

// A private queue with one worker thread: work runs one item at a time, in the order it was
// given. Guards a shared table (sync, short sections) or carries background writes (async).
// The destructor runs what is still queued, then stops the worker; it must not be called from
// work running on the queue itself.
class SerialQueue {
  public:
    using Work = std::function<void()>;

    explicit SerialQueue(std::string name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& name() const { return name_; }

    void async(Work work);

    // Runs the work on the queue and waits for it. Called from work already running on this
    // queue, it runs inline instead of waiting for itself. An exception thrown by the work
    // reaches the caller.
    void sync(const Work& work);

    template <class F>
    auto syncResult(F&& f) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            sync([&] { f(); });
        } else {
            std::optional<R> result;
            sync([&] { result.emplace(f()); });
            return std::move(*result);
        }
    }

    // True on this queue's worker thread.
    bool isCurrent() const;

  private:
    void runWorker();

    std::string name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Work> work_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace tolvane::base
