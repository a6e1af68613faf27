/*
 * Runs one watcher thread that enforces per-socket deadlines. Server threads report each
 * connection in order: opened, headArrived and bodyCame while a request comes, requestArrived when
 * it is whole, expectRequest after the answer, and forget before closing. The watcher sleeps until
 * the earliest deadline. It cuts off a late request, sends a closing 408 to a body below the pace,
 * or expires a waiting answer with 503.
 */
#include "remote/http/RequestDeadlines.h"

#include <sys/socket.h>

#include <algorithm>
#include <vector>

#include "remote/http/ClosingAnswer.h"
#include "remote/http/PendingAnswer.h"

namespace tolvane::remote {

RequestDeadlines::RequestDeadlines(std::chrono::milliseconds allowance, BodyPace pace,
                                   std::optional<std::chrono::milliseconds> answerAllowance)
    : allowance_(allowance),
      pace_(pace),
      answerAllowance_(answerAllowance),
      watcher_([this] { watch(); }) {}

RequestDeadlines::~RequestDeadlines() {
    {
        std::lock_guard lock(mutex_);
        // It is set under the lock so the watcher cannot check it and then sleep past the notify.
        stopping_ = true;
    }
    changed_.notify_all();
    watcher_.join();
}

void RequestDeadlines::opened(int socket, Clock::time_point since) {
    std::unique_lock lock(mutex_);
    // operator[] makes the entry or resets one left by an earlier socket with the same number;
    // accepted at t with a 10 s allowance, the deadline is t+10 s.
    Awaited& awaited = awaited_[socket];
    awaited = Awaited();
    arm(awaited, since + allowance_, lock);
}

void RequestDeadlines::expectRequest(int socket) {
    std::unique_lock lock(mutex_);
    const auto entry = awaited_.find(socket);
    if (entry != awaited_.end()) {
        entry->second = Awaited();
        arm(entry->second, Clock::now() + allowance_, lock);
    }
}

void RequestDeadlines::headArrived(int socket) {
    std::lock_guard lock(mutex_);
    const auto entry = awaited_.find(socket);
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

void RequestDeadlines::requestArrived(int socket, std::shared_ptr<PendingAnswer> answer) {
    std::unique_lock lock(mutex_);
    const auto entry = awaited_.find(socket);
    if (entry == awaited_.end()) {
        return;
    }
    // This ends the request deadline. A new one is armed only when an answer is awaited and an
    // answer allowance exists; otherwise none is armed until expectRequest.
    entry->second = Awaited();
    if (answer && answerAllowance_) {
        entry->second.answer = std::move(answer);
        arm(entry->second, Clock::now() + *answerAllowance_, lock);
    }
}

void RequestDeadlines::forget(int socket) {
    std::lock_guard lock(mutex_);
    awaited_.erase(socket);
}

void RequestDeadlines::arm(Awaited& awaited, Clock::time_point deadline,
                           std::unique_lock<std::mutex>& lock) {
    awaited.deadline = deadline;
    // The watcher is woken only for a deadline before the one it waits for.
    const bool sooner = *awaited.deadline < watchedUntil_;
    // The caller's lock stays released on return; notifying after unlocking lets the woken watcher
    // take the mutex at once.
    lock.unlock();
    if (sooner) {
        changed_.notify_all();
    }
}

std::shared_ptr<PendingAnswer> RequestDeadlines::lapse(int socket, Awaited& awaited) {
    if (awaited.answer) {
        auto late = std::move(awaited.answer);
        awaited = Awaited();
        return late;
    }
    if (awaited.inBody) {
        // Take a pace of 1000 bytes a window: at the first lapse 50,000 bytes are recorded and the
        // passed deadline moves one window on. If only 400 more came by the next lapse, 408
        // follows.
        const std::size_t sinceLast = awaited.bodyBytes - awaited.bodyBytesAtDeadline.value_or(0);
        if (!awaited.bodyBytesAtDeadline || sinceLast >= pace_.bytes) {
            // Still coming: it has one more window to keep the pace in.
            awaited.bodyBytesAtDeadline = awaited.bodyBytes;
            *awaited.deadline += pace_.window;
            return nullptr;
        }
        // Nothing else writes on the connection while its body comes.
        sendClosingAnswer(socket, 408);
    }
    // Under the lock: the server forgets a socket before it closes it, so this never reaches
    // a descriptor that was already reused.
    ::shutdown(socket, SHUT_RDWR);
    // The deadline is cleared so the entry lapses no more; a head that never finished was cut off
    // by the shutdown with no answer sent.
    awaited.deadline.reset();
    return nullptr;
}

void RequestDeadlines::watch() {
    std::unique_lock lock(mutex_);
    std::vector<std::shared_ptr<PendingAnswer>> late;
    while (!stopping_) {
        const auto now = Clock::now();
        auto next = Clock::time_point::max();
        for (auto& [socket, awaited] : awaited_) {
            if (awaited.deadline && *awaited.deadline <= now) {
                if (auto answer = lapse(socket, awaited)) {
                    late.push_back(std::move(answer));
                }
            }
            if (awaited.deadline) {
                next = std::min(next, *awaited.deadline);
            }
        }
        if (!late.empty()) {
            // Outside the lock: answering wakes the connection in the server, whose threads
            // call in here.
            lock.unlock();
            for (const auto& answer : late) {
                answer->expire(HttpAnswer::empty(503));
            }
            late.clear();
            lock.lock();
            // The table is scanned again, since entries may have changed while unlocked; expire
            // does nothing for a claimed or already answered request.
            continue;
        }
        // This is recorded for arm, which notifies only for an earlier deadline; with no deadline
        // armed, the watcher waits for a notify.
        watchedUntil_ = next;
        if (next == Clock::time_point::max()) {
            changed_.wait(lock);
        } else {
            changed_.wait_until(lock, next);
        }
    }
}

}  // namespace tolvane::remote
