#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/coding/CodingError.h"
#include "base/coding/Value.h"
#include "wire/Bytes.h"
#include "wire/Compression.h"
#include "wire/Decompression.h"
#include "wire/GQuorlinError.h"
#include "wire/MessageKind.h"
#include "wire/PayloadType.h"

namespace tolvane::wire {

// A control message: its kind and its payload read as a value tree. For "scan" and "sub" a
// null payload is the message without a record.
struct Message {
    MessageKind kind;
    base::coding::Value payload;
};

// The control protocol's codec: datagrams and payloads in and out. Free of shared state;
// every operation may run on any thread.
struct GQuorlin {
    using PayloadType = wire::PayloadType;
    using Message = wire::Message;

    // None, silently, for a wrong prefix, a missing or unknown format character or no space
    // after the name; otherwise what decodeMessage gives.
    static std::optional<Message> decodeDatagram(ByteView datagram);

    // None, silently, for a name that is no message. None after one error-log line under
    // gquorlinReceive ("Error processing <name>: <description>") for a payload that does not
    // decompress, does not parse, or whose top level is not what the message carries.
    static std::optional<Message> decodeMessage(std::string_view name, ByteView payload,
                                                PayloadType format);

    static GQuorlinResult<Bytes> decompress(ByteView compressed, Algorithm algorithm,
                                            std::optional<std::size_t> capacity = std::nullopt) {
        return wire::decompress(compressed, algorithm, capacity);
    }

    // The value as JSON (formats 0-5) or as a binary property list without its "bplist"
    // magic (6-11), then the size rules and compression. Fails only when the encoder does
    // (a NaN or infinite number, for instance).
    static base::coding::Result<EncodedPayload> encodePayload(const base::coding::Value& value,
                                                              PayloadType format);

    static EncodedPayload compress(Bytes encoded, PayloadType format) {
        return wire::compress(std::move(encoded), format);
    }
};

}  // namespace tolvane::wire
