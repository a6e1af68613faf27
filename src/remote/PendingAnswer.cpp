/*
 * One request's answer passes from any thread to the server thread that parked its connection.
 * Answering, parking and ending each take the same mutex, so they never interleave.
 */
#include "remote/PendingAnswer.h"

#include <microhttpd.h>

#include "remote/HttpResponder.h"

namespace tolvane::remote {

bool PendingAnswer::answer(HttpAnswer answer) {
    std::lock_guard lock(mutex);
    if (given) {
        return false;
    }
    given = std::move(answer);
    // Only a connection still parked and not ended is resumed; clearing parked leaves no
    // connection for a later call to touch.
    if (parked != nullptr && !ended) {
        MHD_resume_connection(parked);
    }
    parked = nullptr;
    return true;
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

}  // namespace tolvane::remote
