#include "remote/RequestDeadlines.h"

#include <sys/socket.h>

#include <algorithm>

namespace tolvane::remote {

RequestDeadlines::RequestDeadlines(std::chrono::milliseconds allowance)
    : allowance_(allowance), watcher_([this] { watch(); }) {}

RequestDeadlines::~RequestDeadlines() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    watcher_.join();
}

void RequestDeadlines::opened(int socket, Clock::time_point since) {
    std::unique_lock lock(mutex_);
    arm(deadlines_[socket], since, lock);
}

void RequestDeadlines::expectRequest(int socket) {
    std::unique_lock lock(mutex_);
    const auto entry = deadlines_.find(socket);
    if (entry != deadlines_.end()) {
        arm(entry->second, Clock::now(), lock);
    }
}

void RequestDeadlines::requestArrived(int socket) {
    std::lock_guard lock(mutex_);
    const auto entry = deadlines_.find(socket);
    if (entry != deadlines_.end()) {
        disarm(entry->second);
    }
}

void RequestDeadlines::forget(int socket) {
    std::lock_guard lock(mutex_);
    const auto entry = deadlines_.find(socket);
    if (entry != deadlines_.end()) {
        disarm(entry->second);
        deadlines_.erase(entry);
    }
}

void RequestDeadlines::arm(std::optional<Clock::time_point>& deadline, Clock::time_point from,
                           std::unique_lock<std::mutex>& lock) {
    deadline = from + allowance_;
    // The watcher is woken only for a deadline before the one it waits for.
    const bool sooner = *deadline < watchedUntil_;
    lock.unlock();
    if (sooner) {
        changed_.notify_all();
    }
}

void RequestDeadlines::disarm(std::optional<Clock::time_point>& deadline) {
    deadline.reset();
}

void RequestDeadlines::watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = Clock::now();
        auto next = Clock::time_point::max();
        for (auto& [socket, deadline] : deadlines_) {
            if (!deadline) {
                continue;
            }
            if (*deadline <= now) {
                // Under the lock: the server forgets a socket before it closes it, so this
                // never reaches a descriptor that was already reused.
                ::shutdown(socket, SHUT_RDWR);
                disarm(deadline);
            } else {
                next = std::min(next, *deadline);
            }
        }
        watchedUntil_ = next;
        if (next == Clock::time_point::max()) {
            changed_.wait(lock);
        } else {
            changed_.wait_until(lock, next);
        }
    }
}

}  // namespace tolvane::remote
