/*
 * Holds one request's answer behind a mutex. The first of the handler's answer or a deadline's
 * expire wins. A connection suspended in the server library is resumed when the answer comes,
 * unless it ended first.
 */
#include "remote/http/PendingAnswer.h"

#include <microhttpd.h>

#include "remote/http/HttpResponder.h"

namespace tolvane::remote {

bool PendingAnswer::answer(HttpAnswer answer) {
    std::lock_guard lock(mutex);
    if (given) {
        return false;
    }
    give(std::move(answer));
    return true;
}

bool PendingAnswer::claim() {
    std::lock_guard lock(mutex);
    // The result comes from the current state, so a claim made after the answer reports false;
    // expire is refused then through given anyway.
    claimed = !given;
    return claimed;
}

bool PendingAnswer::expire(HttpAnswer answer) {
    std::lock_guard lock(mutex);
    if (given || claimed) {
        return false;
    }
    give(std::move(answer));
    return true;
}

void PendingAnswer::give(HttpAnswer answer) {
    given = std::move(answer);
    // This runs with the mutex held; parked is cleared, so a connection is resumed at most once
    // and never after connectionEnded.
    if (parked != nullptr && !ended) {
        MHD_resume_connection(parked);
    }
    parked = nullptr;
}

bool PendingAnswer::parkUntilAnswered(MHD_Connection* connection) {
    std::lock_guard lock(mutex);
    if (given) {
        return false;
    }
    // Under the lock: an answer made meanwhile finds the connection parked and wakes it.
    MHD_suspend_connection(connection);
    parked = connection;
    return true;
}

void PendingAnswer::connectionEnded() {
    std::lock_guard lock(mutex);
    ended = true;
    parked = nullptr;
}

void HttpResponder::operator()(HttpAnswer answer) const {
    pending_->answer(std::move(answer));
}

bool HttpResponder::claim() const {
    return pending_->claim();
}

bool HttpResponder::answered() const {
    std::lock_guard lock(pending_->mutex);
    return pending_->given.has_value();
}

}  // namespace tolvane::remote
