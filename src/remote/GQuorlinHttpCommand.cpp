/*
 * Turns one HTTP request into a decoded control message and hands it to the node's receive queue,
 * answering with a status that tells the client what became of it. The checks run in a fixed order
 * (method, node, command name, content type, payload decoding, client address), and the first one
 * to fail picks the answer. A 200 means only that the message was queued; the node handles it
 * later.
 */
#include "remote/GQuorlinHttpCommand.h"

#include <cstdint>

#include "remote/GQuorlin.h"
#include "remote/PayloadContentType.h"
#include "remote/RecipientAddress.h"
#include "wire/GQuorlin.h"

namespace tolvane::remote {

HttpAnswer handleHTTPCommand(const GQuorlinHttpCommand& request, GQuorlin* node) {
    if (request.method != "POST") {
        return HttpAnswer::empty(400);
    }
    if (node == nullptr) {
        return HttpAnswer::error(404, "No Gquorlin service.");
    }
    if (!request.command || request.command->empty()) {
        return HttpAnswer::error(400, "Missing command in request.");
    }
    const std::string& command = *request.command;
    const auto format =
        request.contentType ? payloadTypeForContentType(*request.contentType) : std::nullopt;
    if (!format) {
        return HttpAnswer::error(400, "Unsupported payload content type.");
    }
    auto message = wire::GQuorlin::decodeMessage(
        command,
        wire::ByteView(reinterpret_cast<const std::uint8_t*>(request.body.data()),
                       request.body.size()),
        *format);
    if (!message) {
        return HttpAnswer::error(400, "Unable to read command " + command + " payload data.");
    }
    if (!request.clientAddress || request.clientAddress->empty()) {
        return HttpAnswer::error(400, "Unable to evaluate source address.");
    }
    // Replies go as datagrams to the client's host at the announcement port, not back to the port
    // of the HTTP connection.
    const Recipient sender = makeRecipient(*request.clientAddress, node->config().announcementPort);
    if (!node->enqueueReceived(std::move(*message), sender)) {
        // Dropped under load: answering 200 would claim it was accepted.
        return HttpAnswer::error(503, "Message queue full.");
    }
    return HttpAnswer::empty(200);
}

}  // namespace tolvane::remote
