#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/coding/CodingError.h"
#include "base/coding/Value.h"
#include "wire/Bytes.h"
#include "wire/Compression.h"
#include "wire/DecodeContext.h"
#include "wire/Decompression.h"
#include "wire/GQuorlinError.h"
#include "wire/Message.h"
#include "wire/MessageKind.h"
#include "wire/MessageValue.h"
#include "wire/PayloadType.h"

namespace tolvane::wire {

// The control protocol's codec: datagrams and payloads in and out. Free of shared state;
// every operation may run on any thread.
struct GQuorlin {
    using PayloadType = wire::PayloadType;
    using Message = wire::Message;
    using MessageValue = wire::MessageValue;

    // None, silently, for a wrong prefix, a missing or unknown format character or no space
    // after the name; otherwise what decodeMessage gives.
    static std::optional<Message> decodeDatagram(ByteView datagram);

    // None, silently, for a name that is no message. None after one error-log line under
    // gquorlinReceive ("Error processing <name>: <description>") for a payload that does not
    // decompress, does not parse, or does not decode as the record its message carries (one
    // bad entry of a table or list drops the whole message).
    static std::optional<Message> decodeMessage(std::string_view name, ByteView payload,
                                                PayloadType format);

    // The same within the context's limits and memory budget, refusals going where it says.
    // A payload that finds no room in the budget in time is refused ("not enough memory to
    // read the payload").
    static std::optional<Message> decodeDatagram(ByteView datagram, const DecodeContext& context);
    static std::optional<Message> decodeMessage(std::string_view name, ByteView payload,
                                                PayloadType format, const DecodeContext& context);

    // The same two readings up to the value tree: the payload's top level is checked, its
    // records are not read.
    static std::optional<MessageValue> decodeDatagramValue(ByteView datagram);
    static std::optional<MessageValue> decodeMessageValue(std::string_view name, ByteView payload,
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
    // The two records the player sends, in their keyed coding. A scan without a record is the
    // null document.
    static base::coding::Result<EncodedPayload> encodePayload(const state::GNodeInfo& info,
                                                              PayloadType format);
    static base::coding::Result<EncodedPayload> encodePayload(
        const std::optional<state::GScanInfo>& info, PayloadType format);

    static EncodedPayload compress(Bytes encoded, PayloadType format) {
        return wire::compress(std::move(encoded), format);
    }
};

}  // namespace tolvane::wire
