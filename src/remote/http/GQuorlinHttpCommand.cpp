#include "remote/http/GQuorlinHttpCommand.h"

#include <cstdint>
#include <memory>

#include "base/MallocArenas.h"
#include "remote/GQuorlin.h"
#include "remote/RecipientAddress.h"
#include "remote/http/PayloadContentType.h"
#include "wire/DecodeContext.h"
#include "wire/DecodeLimits.h"
#include "wire/MessageDocument.h"
#include "wire/GQuorlin.h"
#include "wire/PayloadType.h"

namespace tolvane::remote {

namespace {

// A body at least this large, or any compressed one (it may expand a thousandfold), leaves
// decode memory behind worth giving back to the system.
constexpr std::size_t kLargeBody = 1u << 20;

// Frees a body that is done with; true when it, or what decoding it left behind, is worth
// giving back to the system.
bool releaseBody(std::string& body, wire::PayloadType format) {
    const bool large = body.size() >= kLargeBody || wire::compressionAlgorithm(format).has_value();
    std::string().swap(body);
    return large;
}

// Frees a body that will not be decoded.
void dropBody(std::string& body, wire::PayloadType format) {
    if (releaseBody(body, format)) {
        base::returnFreedMemorySoon();
    }
}

HttpAnswer decodeAndQueue(const GQuorlinHttpCommand& request, wire::PayloadType format,
                          GQuorlin& node, const HttpResponder& respond,
                          SenderDecodeQueue::Memory memory) {
    const std::string& command = *request.command;
    // The answer deadline bounds the wait for a decode to begin (its turn, which comes with its
    // memory), not the decode: a large show on a slow computer takes longer to read than a
    // client should wait for a turn, and reading it is work the controller asked for.
    wire::DecodeContext context;
    context.claimed = &memory;
    bool begun = false;
    context.begins = [&] { return begun = respond.claim(); };
    // Memory the player lacks says nothing of the body: it may be sent again.
    bool lackedMemory = false;
    context.refused = [&](std::string_view name, std::string_view description) {
        lackedMemory = lackedMemory || description == wire::kNoDecodeMemoryReason;
        wire::logPayloadError(name, description);
    };
    auto message = wire::GQuorlin::decodeMessage(
        command,
        wire::ByteView(reinterpret_cast<const std::uint8_t*>(request.body.data()),
                       request.body.size()),
        format, context);
    if (!message && !begun && respond.answered()) {
        // Answered 503 at its deadline while it waited: taking it now would contradict that.
        return HttpAnswer::empty(503);
    }
    if (!message && lackedMemory) {
        return HttpAnswer::error(503, "Not enough memory to read command " + command +
                                          " payload data.");
    }
    if (!message) {
        return HttpAnswer::error(400, "Unable to read command " + command + " payload data.");
    }
    const Recipient sender = makeRecipient(*request.clientAddress, node.config().announcementPort);
    if (!node.enqueueReceived(std::move(*message), sender, MessageOrigin::http)) {
        // Dropped under load: answering 200 would claim it was accepted.
        return HttpAnswer::error(503, "Message queue full.");
    }
    return HttpAnswer::empty(200);
}

}  // namespace

void handleHTTPCommand(GQuorlinHttpCommand request, GQuorlin* node, HttpResponder respond) {
    if (request.method != "POST") {
        return respond(HttpAnswer::empty(400));
    }
    if (node == nullptr) {
        return respond(HttpAnswer::error(404, "No Gquorlin service."));
    }
    if (!request.command || request.command->empty()) {
        return respond(HttpAnswer::error(400, "Missing command in request."));
    }
    const auto format =
        request.contentType ? payloadTypeForContentType(*request.contentType) : std::nullopt;
    if (!format) {
        return respond(HttpAnswer::error(400, "Unsupported payload content type."));
    }
    // A control message's sender is an IPv4 address the node answers and subscribes; an IPv6
    // client has none, and taking its message would claim a success the node cannot give.
    if (!request.clientAddress || request.clientAddress->empty()) {
        return respond(HttpAnswer::error(400, "Unable to evaluate source address."));
    }
    const Recipient turn = makeRecipient(*request.clientAddress, node->config().announcementPort);
    if (isUnusable(turn)) {
        return respond(HttpAnswer::error(400, std::string(kIPv4Only)));
    }
    const std::size_t bytes = request.body.size();
    // Both the work and its drop answer; only one of them runs.
    auto shared = std::make_shared<std::pair<GQuorlinHttpCommand, HttpResponder>>(
        std::move(request), respond);
    SenderDecodeQueue::Job job;
    job.memory = wire::decodeMemoryClaim(wire::kMessageDecodeLimits, bytes,
                                         wire::compressionAlgorithm(*format).has_value());
    job.run = [shared, format = *format, node](SenderDecodeQueue::Memory memory) {
        auto& [command, answer] = *shared;
        if (answer.answered()) {
            // Its deadline passed while it waited: decoding it would only delay the others.
            dropBody(command.body, format);
            return;
        }
        HttpAnswer result = decodeAndQueue(command, format, *node, answer, std::move(memory));
        // At once: the next body's decode, in this thread's arena or another's, would grow
        // beside what this one left behind.
        if (releaseBody(command.body, format)) {
            base::returnFreedMemoryNow();
        }
        answer(std::move(result));
    };
    // A body queued behind what its sender sent before it (a controller sending two shows in
    // a row) waits for reading its sender asked for, which takes as long as it takes on a slow
    // computer: the deadline does not refuse it for that. It is answered when its own decode
    // ends; the queue's room bounds how much can wait so.
    job.behindItsSender = [shared] { shared->second.claim(); };
    job.dropped = [shared, format = *format] {
        dropBody(shared->first.body, format);
        shared->second(HttpAnswer::error(503, "Decode queue full."));
    };
    if (!node->decodeInTurn(bytes, turn, std::move(job))) {
        dropBody(shared->first.body, *format);
        respond(HttpAnswer::error(503, "Decode queue full."));
    }
}

}  // namespace tolvane::remote
