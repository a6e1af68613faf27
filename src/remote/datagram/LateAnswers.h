#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tolvane::remote {

// Whoever takes it first answers one message: the main thread when it handles the message, or
// the late-answer thread at the message's deadline. Any thread.
class AnswerClaim {
  public:
    // True for the first caller only.
    bool take() { return !taken_.exchange(true, std::memory_order_acq_rel); }
    bool isTaken() const { return taken_.load(std::memory_order_acquire); }

  private:
    std::atomic<bool> taken_{false};
};

// Gives the answers the main thread has not given by their deadline. A message waits for the
// main thread behind whatever its current turn holds, and adopting a large show can hold it for
// a second on a slow machine; a message whose answer needs nothing the main thread keeps (a
// scan, answered with the last announcement made) need not wait for it. Each watched message
// has a claim; at its deadline, while the claim is still free, its answer is called on this
// class's own thread, and it takes the claim itself when it answers.
class LateAnswers {
  public:
    using Clock = std::chrono::steady_clock;
    // Called with the message's claim still free; it may leave the claim to the main thread.
    using Answer = std::function<void(AnswerClaim&)>;

    // Starts the thread at once: each message is answered here when it is still unanswered
    // `delay` after it is watched. At most `capacity` messages are watched at once.
    static std::unique_ptr<LateAnswers> start(Clock::duration delay, std::size_t capacity);

    // Stops and joins the thread.
    ~LateAnswers();
    LateAnswers(const LateAnswers&) = delete;
    LateAnswers& operator=(const LateAnswers&) = delete;

    // The message's claim, watched from now; none when `capacity` messages still wait for
    // their deadline, and then only the main thread answers it. Any thread.
    std::shared_ptr<AnswerClaim> watch(Answer answer);

    // Wakes the thread and waits until it has ended; no answer is called afterwards. Harmless
    // when repeated. Never call it from an answer.
    void stop();

    // Messages watched whose deadline has not been dealt with yet, an answer being given
    // among them.
    std::size_t waitingCount() const;

  private:
    LateAnswers(Clock::duration delay, std::size_t capacity);
    void run();

    struct Watched {
        Clock::time_point deadline;
        std::shared_ptr<AnswerClaim> claim;
        Answer answer;
    };

    const Clock::duration delay_;
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // In deadline order, as every message waits the same delay.
    std::deque<Watched> watched_;
    bool stopping_ = false;
    bool answering_ = false;
    std::thread thread_;
};

}  // namespace tolvane::remote
