#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "remote/http/HttpAnswer.h"
#include "remote/http/HttpResponder.h"

namespace tolvane::remote {

class GQuorlin;

// The error of a control message from a client without an IPv4 address.
inline constexpr std::string_view kIPv4Only =
    "Control messages are taken over IPv4 only: send them to the player's IPv4 address.";

// A control message delivered as an HTTP request: POST "/Gquorlin/<name>", the payload as the
// body, its format named by the Content-Type header.
struct GQuorlinHttpCommand {
    std::string method;
    std::optional<std::string> command;      // the path's message name; none or empty: missing
    std::optional<std::string> contentType;  // the header's value
    std::string body;
    std::optional<std::string> clientAddress;  // as the server reports the peer
};

// Checks the request on the calling (server) thread, then decodes it on the node's decode
// workers, in the client's turn beside every sender's datagrams, and queues the message on
// `node` for its next batch, with the client's IPv4 address and the announcement port as the
// sender. `respond` gets the answer once, before the message is handled: at once when the
// request is refused or finds no room in the decode queue (503), else from a decode worker.
// A request the server answered 503 at its deadline while it waited for its decode to begin
// is dropped; one whose decode has begun, or that waits behind what its own client sent before
// it, is answered when its decode ends. A client without an IPv4 address (an IPv6 client) is
// answered 400 with `kIPv4Only` and its body is not decoded. Any thread.
void handleHTTPCommand(GQuorlinHttpCommand request, GQuorlin* node, HttpResponder respond);

}  // namespace tolvane::remote
