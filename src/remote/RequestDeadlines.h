#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace tolvane::remote {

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
// client going away. One thread, whatever the number of connections. Every member may be
// called from any thread.
class RequestDeadlines {
  public:
    using Clock = std::chrono::steady_clock;

    explicit RequestDeadlines(std::chrono::milliseconds allowance, BodyPace pace = {});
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
    // The request on `socket` arrived whole; its answer is not timed here.
    void requestArrived(int socket);
    // The connection is gone; called before its socket is closed.
    void forget(int socket);

  private:
    struct Awaited {
        std::optional<Clock::time_point> deadline;  // none while no request is awaited
        bool inBody = false;
        std::size_t bodyBytes = 0;
        // What of the body had come when the deadline last passed; none before it first did.
        std::optional<std::size_t> bodyBytesAtDeadline;
    };
    void arm(Awaited& awaited, Clock::time_point from, std::unique_lock<std::mutex>& lock);
    // Called at the deadline, under the lock.
    void lapse(int socket, Awaited& awaited);
    void watch();

    const std::chrono::milliseconds allowance_;
    const BodyPace pace_;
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
