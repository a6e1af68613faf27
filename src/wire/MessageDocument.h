#pragma once

#include <optional>
#include <string_view>

#include "wire/Bytes.h"
#include "wire/DecodeContext.h"
#include "wire/MessageKind.h"
#include "wire/PayloadType.h"

namespace tolvane::wire {

// A received message whose payload is decompressed but not yet read as a value.
struct MessageDocument {
    MessageKind kind;
    bool propertyList;  // else JSON
    Bytes document;     // JSON text, or a whole binary property list ("bplist" put back)
    // Plain JSON is read where it lies, in the payload: a copy would sit beside the tree read
    // from it. `document` is then empty.
    bool inPayload = false;

    // The document's bytes, given the payload it was read from.
    ByteView bytes(ByteView payload) const { return inPayload ? payload : ByteView(document); }
};

// Names no message: none, silently. A payload that cannot be decompressed within the context's
// limits: none, refused through the context (by default one error-log line "Error processing
// <name>: <error>" under gquorlinReceive).
std::optional<MessageDocument> readMessageDocument(std::string_view name, ByteView payload,
                                                   PayloadType format,
                                                   const DecodeContext& context = {});

// The error-log line of a payload that could not be read.
void logPayloadError(std::string_view name, std::string_view description);

}  // namespace tolvane::wire
