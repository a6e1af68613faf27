/*
 * Closes connections whose requests arrive too slowly, using one watcher thread over a map from
 * each socket to its deadline state, guarded by mutex_. The server reports each step. opened and
 * expectRequest arm a deadline allowance_ after their time; headArrived marks the body as awaited,
 * and bodyCame adds body bytes. requestArrived clears the deadline, and forget drops the socket.
 * The watcher sleeps until the earliest deadline, or until arm wakes it, then lapses every
 * deadline that has passed.
 */
#include "remote/RequestDeadlines.h"

#include <sys/socket.h>

#include <algorithm>

#include "remote/ClosingAnswer.h"

namespace tolvane::remote {

RequestDeadlines::RequestDeadlines(std::chrono::milliseconds allowance, BodyPace pace)
    : allowance_(allowance), pace_(pace), watcher_([this] { watch(); }) {}

RequestDeadlines::~RequestDeadlines() {
    {
        // stopping_ is set under the lock, so the watcher cannot miss it between its check and its
        // wait; join then waits for the loop to end.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    watcher_.join();
}

void RequestDeadlines::opened(int socket, Clock::time_point since) {
    std::unique_lock lock(mutex_);
    // operator[] creates the entry for a socket not yet known.
    arm(awaited_[socket], since, lock);
}

// Only sockets still known are re-armed, timed from now.
void RequestDeadlines::expectRequest(int socket) {
    std::unique_lock lock(mutex_);
    const auto entry = awaited_.find(socket);
    if (entry != awaited_.end()) {
        arm(entry->second, Clock::now(), lock);
    }
}

void RequestDeadlines::headArrived(int socket) {
    std::lock_guard lock(mutex_);
    const auto entry = awaited_.find(socket);
    // Ignored when no deadline is armed, such as after requestArrived cleared it.
    if (entry != awaited_.end() && entry->second.deadline) {
        entry->second.inBody = true;
    }
}

void RequestDeadlines::bodyCame(int socket, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    const auto entry = awaited_.find(socket);
    if (entry != awaited_.end()) {
        entry->second.bodyBytes += bytes;
    }
}

void RequestDeadlines::requestArrived(int socket) {
    std::lock_guard lock(mutex_);
    const auto entry = awaited_.find(socket);
    if (entry != awaited_.end()) {
        // The reset clears the deadline and the body counters, so the watcher skips this socket
        // until it is armed again.
        entry->second = Awaited();
    }
}

void RequestDeadlines::forget(int socket) {
    std::lock_guard lock(mutex_);
    awaited_.erase(socket);
}

void RequestDeadlines::arm(Awaited& awaited, Clock::time_point from,
                           std::unique_lock<std::mutex>& lock) {
    // Arming also clears any body progress left from an earlier request.
    awaited = Awaited();
    awaited.deadline = from + allowance_;
    // The watcher is woken only for a deadline before the one it waits for.
    const bool sooner = *awaited.deadline < watchedUntil_;
    // This releases the caller's lock, so the watcher can take the mutex as soon as it is woken;
    // opened and expectRequest return right after.
    lock.unlock();
    if (sooner) {
        changed_.notify_all();
    }
}

void RequestDeadlines::lapse(int socket, Awaited& awaited) {
    if (awaited.inBody) {
        // For example, with pace_.bytes 1000, the first body deadline always grants a window and
        // records the bytes so far. If only 500 more have come by the next deadline, the client
        // gets a 408 and is shut down.
        const std::size_t sinceLast = awaited.bodyBytes - awaited.bodyBytesAtDeadline.value_or(0);
        if (!awaited.bodyBytesAtDeadline || sinceLast >= pace_.bytes) {
            // Still coming: it has one more window to keep the pace in.
            awaited.bodyBytesAtDeadline = awaited.bodyBytes;
            *awaited.deadline += pace_.window;
            return;
        }
        // Nothing else writes on the connection while its body comes.
        sendClosingAnswer(socket, 408);
    }
    // Under the lock: the server forgets a socket before it closes it, so this never reaches
    // a descriptor that was already reused.
    ::shutdown(socket, SHUT_RDWR);
    // Clearing the deadline stops further lapses; the entry itself stays until forget.
    awaited.deadline.reset();
}

void RequestDeadlines::watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = Clock::now();
        auto next = Clock::time_point::max();
        for (auto& [socket, awaited] : awaited_) {
            if (awaited.deadline && *awaited.deadline <= now) {
                lapse(socket, awaited);
            }
            if (awaited.deadline) {
                next = std::min(next, *awaited.deadline);
            }
        }
        // arm compares new deadlines with this to decide whether to wake the watcher.
        watchedUntil_ = next;
        if (next == Clock::time_point::max()) {
            // With no deadline armed, the watcher waits until notified. Any wake-up just rescans
            // the map.
            changed_.wait(lock);
        } else {
            changed_.wait_until(lock, next);
        }
    }
}

}  // namespace tolvane::remote
