#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace tolvane::remote {

// Cuts off connections whose request does not arrive whole in time. An event-driven server
// only notices a connection that stays silent; a client that trickles a byte now and then
// would otherwise hold its connection for ever. The connection's socket is shut down, which
// the server sees as the client going away. One thread, whatever the number of connections.
// Every member may be called from any thread.
class RequestDeadlines {
  public:
    using Clock = std::chrono::steady_clock;

    explicit RequestDeadlines(std::chrono::milliseconds allowance);
    ~RequestDeadlines();
    RequestDeadlines(const RequestDeadlines&) = delete;
    RequestDeadlines& operator=(const RequestDeadlines&) = delete;

    // A new connection, opened at `since`: its first request must have arrived within the
    // allowance from then.
    void opened(int socket, Clock::time_point since = Clock::now());
    // The same for the next request on a connection still open; nothing for one forgotten.
    void expectRequest(int socket);
    // The request on `socket` arrived whole; its answer is not timed here.
    void requestArrived(int socket);
    // The connection is gone; called before its socket is closed.
    void forget(int socket);

  private:
    void arm(std::optional<Clock::time_point>& deadline, Clock::time_point from,
             std::unique_lock<std::mutex>& lock);
    void disarm(std::optional<Clock::time_point>& deadline);
    void watch();

    const std::chrono::milliseconds allowance_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Every open connection; none while no request is awaited.
    std::map<int, std::optional<Clock::time_point>> deadlines_;
    // The deadline the watcher waits for; none while it waits for a change.
    Clock::time_point watchedUntil_ = Clock::time_point::max();
    bool stopping_ = false;
    std::thread watcher_;
};

}  // namespace tolvane::remote
