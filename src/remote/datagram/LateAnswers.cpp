/*
 * Runs one background thread that calls each watched answer once its delay has passed, unless its
 * claim was taken first. watch() and the thread share watched_ under mutex_. The thread waits only
 * for the front deadline, since one fixed delay queues watches in deadline order. stop(), which
 * the destructor also runs, must end the thread before the object goes, because the thread holds a
 * raw pointer to it.
 */
#include "remote/datagram/LateAnswers.h"

#include <algorithm>
#include <utility>

namespace tolvane::remote {

std::unique_ptr<LateAnswers> LateAnswers::start(Clock::duration delay, std::size_t capacity) {
    std::unique_ptr<LateAnswers> answers(new LateAnswers(delay, capacity));
    // The thread starts only after construction, so run() sees every member set, and the
    // destructor's join keeps the raw pointer valid.
    answers->thread_ = std::thread([self = answers.get()] { self->run(); });
    return answers;
}

LateAnswers::LateAnswers(Clock::duration delay, std::size_t capacity)
    : delay_(delay), capacity_(capacity) {}

LateAnswers::~LateAnswers() {
    stop();
}

std::shared_ptr<AnswerClaim> LateAnswers::watch(Answer answer) {
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return nullptr;
    }
    if (watched_.size() >= capacity_) {
        // Those the main thread answered in time only wait for their deadline to be let go.
        std::erase_if(watched_, [](const Watched& w) { return w.claim->isTaken(); });
        if (watched_.size() >= capacity_) {
            return nullptr;
        }
    }
    auto claim = std::make_shared<AnswerClaim>();
    const bool wasEmpty = watched_.empty();
    watched_.push_back({Clock::now() + delay_, claim, std::move(answer)});
    // Only an empty queue leaves the thread waiting with no deadline; otherwise the new deadline
    // is no earlier than the one it already waits for.
    if (wasEmpty) {
        wake_.notify_one();
    }
    return claim;
}

void LateAnswers::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    // Watches still queued at stop are dropped without being answered.
    watched_.clear();
}

std::size_t LateAnswers::waitingCount() const {
    std::lock_guard lock(mutex_);
    return watched_.size() + (answering_ ? 1 : 0);
}

void LateAnswers::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !watched_.empty(); });
        if (stopping_) {
            return;
        }
        // Those the main thread answered in time need no wait for their deadline.
        while (!watched_.empty() && watched_.front().claim->isTaken()) {
            watched_.pop_front();
        }
        if (watched_.empty()) {
            continue;
        }
        const auto deadline = watched_.front().deadline;
        if (wake_.wait_until(lock, deadline, [&] { return stopping_; })) {
            return;
        }
        // watch() may have erased the front while this waited, so the deadline is checked again.
        if (watched_.empty() || Clock::now() < watched_.front().deadline) {
            continue;
        }
        Watched due = std::move(watched_.front());
        watched_.pop_front();
        if (due.claim->isTaken()) {
            continue;
        }
        // Answers write to a socket: the lock is not held meanwhile, so watching never waits
        // for them.
        answering_ = true;
        lock.unlock();
        due.answer(*due.claim);
        lock.lock();
        answering_ = false;
    }
}

}  // namespace tolvane::remote
