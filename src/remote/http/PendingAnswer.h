#pragma once

#include <mutex>
#include <optional>

#include "remote/http/HttpAnswer.h"

struct MHD_Connection;

namespace tolvane::remote {

// The answer of one request, and the connection waiting for it while it is made.
struct PendingAnswer {
    // The first answer; false when one was given already.
    bool answer(HttpAnswer given);
    // Takes the answer on for the handler: no deadline answers in its place from now on. False
    // when an answer was given already.
    bool claim();
    // The answer of a handler too late with its own: given unless one was given or claimed.
    bool expire(HttpAnswer given);
    // Parks the connection until the answer comes; false (nothing parked) when it is already
    // there. The server's thread of the connection calls it.
    bool parkUntilAnswered(MHD_Connection* connection);
    // The connection ended: a later answer goes nowhere.
    void connectionEnded();

    std::mutex mutex;
    std::optional<HttpAnswer> given;
    MHD_Connection* parked = nullptr;
    bool ended = false;
    bool claimed = false;

  private:
    void give(HttpAnswer answer);
};

}  // namespace tolvane::remote
