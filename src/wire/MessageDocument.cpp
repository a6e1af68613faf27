/*
 * Turns a received control-message payload into a MessageDocument ready to be parsed, and routes
 * refusals either to the context's callback or to the error log. The name picks the kind, and the
 * format picks the encoding and compression. Compressed payloads are decompressed within the
 * context's size limit, plain JSON stays in the payload, and property lists are rebuilt with their
 * "bplist" prefix.
 */
#include "wire/MessageDocument.h"

#include <string>

#include "base/Log.h"
#include "wire/Decompression.h"

namespace tolvane::wire {

namespace {
// Prepended to every property-list document, ahead of its payload or decompressed bytes.
constexpr std::string_view kPropertyListMagic = "bplist";
}

void logPayloadError(std::string_view name, std::string_view description) {
    std::string item = "Error processing ";
    item += name;
    item += ": ";
    item += description;
    base::logError(base::Topic::gquorlinReceive, item);
}

void DecodeContext::refuse(std::string_view name, std::string_view description) const {
    // A set callback replaces logging entirely, so nothing is logged when one is given.
    if (refused) {
        refused(name, description);
    } else {
        logPayloadError(name, description);
    }
}

std::optional<MessageDocument> readMessageDocument(std::string_view name, ByteView payload,
                                                   PayloadType format,
                                                   const DecodeContext& context) {
    const auto kind = messageKindFromName(name);
    if (!kind)
        return std::nullopt;
    if (format == PayloadType::none) {
        context.refuse(name, describe(GQuorlinError::unknownPayloadFormat));
        return std::nullopt;
    }
    MessageDocument message{*kind, isPropertyList(format), {}};
    if (message.propertyList) {
        // The prefix goes in first so that both the decompressed branch and the raw branch append
        // after it.
        message.document.assign(kPropertyListMagic.begin(), kPropertyListMagic.end());
    }
    if (const auto algorithm = compressionAlgorithm(format)) {
        auto plain =
            decompress(payload, *algorithm, std::nullopt, context.limits->maxDecompressedSize);
        if (!plain) {
            context.refuse(name, describe(plain.error()));
            return std::nullopt;
        }
        if (message.propertyList) {
            message.document.insert(message.document.end(), plain.value().begin(),
                                    plain.value().end());
        } else {
            // JSON takes over the decompressed buffer by move instead of copying it.
            message.document = std::move(plain).value();
        }
    } else if (message.propertyList) {
        message.document.insert(message.document.end(), payload.begin(), payload.end());
    } else {
        // Nothing is copied, so bytes() returns the caller's payload, which must outlive any use
        // of this document.
        message.inPayload = true;
    }
    return message;
}

}  // namespace tolvane::wire
