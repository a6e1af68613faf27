#pragma once

#include <mutex>
#include <optional>

#include "remote/HttpAnswer.h"

struct MHD_Connection;

namespace tolvane::remote {

// The answer of one request, and the connection waiting for it while it is made.
struct PendingAnswer {
    // The first answer; false when one was given already.
    bool answer(HttpAnswer given);
    // Parks the connection until the answer comes; false (nothing parked) when it is already
    // there. The server's thread of the connection calls it.
    bool parkUntilAnswered(MHD_Connection* connection);
    // The connection ended: a later answer goes nowhere.
    void connectionEnded();

    std::mutex mutex;
    std::optional<HttpAnswer> given;
    MHD_Connection* parked = nullptr;
    bool ended = false;
};

}  // namespace tolvane::remote
