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

void RequestDeadlines::opened(int socket) {
    std::unique_lock lock(mutex_);
    arm(deadlines_[socket], lock);
}

void RequestDeadlines::expectRequest(int socket) {
    std::unique_lock lock(mutex_);
    const auto entry = deadlines_.find(socket);
    if (entry != deadlines_.end()) {
        arm(entry->second, lock);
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

void RequestDeadlines::arm(std::optional<Clock::time_point>& deadline,
                           std::unique_lock<std::mutex>& lock) {
    const bool wasIdle = armed_ == 0;
    if (!deadline) {
        ++armed_;
    }
    deadline = Clock::now() + allowance_;
    lock.unlock();
    // Every other deadline ends sooner than this new one, and the watcher waits for those.
    if (wasIdle) {
        changed_.notify_all();
    }
}

void RequestDeadlines::disarm(std::optional<Clock::time_point>& deadline) {
    if (deadline) {
        deadline.reset();
        --armed_;
    }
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
        if (next == Clock::time_point::max()) {
            changed_.wait(lock);
        } else {
            changed_.wait_until(lock, next);
        }
    }
}

}  // namespace tolvane::remote
