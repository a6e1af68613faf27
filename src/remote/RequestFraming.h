#pragma once

#include "remote/HttpRequest.h"

namespace tolvane::remote {

// Whether the request's headers say in one way only where its body ends. A request with two
// different lengths, or a length beside a transfer coding, is read one way by this server and
// another by a proxy in front of it; the rest of such a connection cannot be trusted, so the
// request is refused and the connection closed.
bool hasAmbiguousFraming(const HttpRequest& request);

}  // namespace tolvane::remote
