#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tolvane::remote {

struct PendingAnswer;

// How slowly a body may come once its request's deadline has passed: at least `bytes` in every
// `window`. A large body on a slow link takes longer than any deadline fit for a head, and it
// is cut off only when it comes slower than this.
struct BodyPace {
    std::size_t bytes = 32u << 10;
    std::chrono::milliseconds window{5000};
};

// Cuts off connections whose request does not arrive whole in time. An event-driven server
// only notices a connection that stays silent; a client that trickles a byte now and then
// would otherwise hold its connection for ever. The request line and headers must come within
// the allowance; a body may go on past it as long as it keeps the pace, and one that falls
// behind is answered 408. The connection's socket is shut down, which the server sees as the
// client going away. A request that came whole is answered 503 when its answer is not made
// within its own allowance, so that a client learns in time that its request was not taken.
// One thread, whatever the number of connections. Every member may be called from any thread.
class RequestDeadlines {
  public:
    using Clock = std::chrono::steady_clock;

    // Without `answerAllowance` answers are not timed.
    explicit RequestDeadlines(std::chrono::milliseconds allowance, BodyPace pace = {},
                              std::optional<std::chrono::milliseconds> answerAllowance = {});
    ~RequestDeadlines();
    RequestDeadlines(const RequestDeadlines&) = delete;
    RequestDeadlines& operator=(const RequestDeadlines&) = delete;

    // A new connection, opened at `since`: its first request must have arrived within the
    // allowance from then.
    void opened(int socket, Clock::time_point since = Clock::now());
    // The same for the next request on a connection still open; nothing for one forgotten.
    void expectRequest(int socket);
    // The head of the request on `socket` has come; its body is judged by its pace from the
    // deadline on.
    void headArrived(int socket);
    // `bytes` more of the body on `socket` have come.
    void bodyCame(int socket, std::size_t bytes);
    // The request on `socket` arrived whole; `answer` (none: nothing) is answered 503 unless it
    // was given or claimed within the answer allowance.
    void requestArrived(int socket, std::shared_ptr<PendingAnswer> answer = nullptr);
    // The connection is gone; called before its socket is closed.
    void forget(int socket);

  private:
    struct Awaited {
        std::optional<Clock::time_point> deadline;  // none while no request is awaited
        bool inBody = false;
        std::size_t bodyBytes = 0;
        // What of the body had come when the deadline last passed; none before it first did.
        std::optional<std::size_t> bodyBytesAtDeadline;
        // The answer the deadline is for, once the request came whole.
        std::shared_ptr<PendingAnswer> answer;
    };
    // Unlocks.
    void arm(Awaited& awaited, Clock::time_point deadline, std::unique_lock<std::mutex>& lock);
    // Called at the deadline, under the lock; the answer to give 503, if any.
    std::shared_ptr<PendingAnswer> lapse(int socket, Awaited& awaited);
    void watch();

    const std::chrono::milliseconds allowance_;
    const BodyPace pace_;
    const std::optional<std::chrono::milliseconds> answerAllowance_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Every open connection.
    std::map<int, Awaited> awaited_;
    // The deadline the watcher waits for; none while it waits for a change.
    Clock::time_point watchedUntil_ = Clock::time_point::max();
    bool stopping_ = false;
    std::thread watcher_;
};

}  // namespace tolvane::remote
