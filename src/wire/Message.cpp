/*
 * Converts control-message payload values to and from typed Message records, and checks a document
 * outline against the record budget before any value is built. Each runtime MessageKind is
 * switched to a template instantiation whose index selects the Payload alternative. Decoding,
 * refusal and kind() therefore all rely on each kind's enum value equalling its variant position,
 * which the static_asserts pin at compile time. Decoding goes through a Decoder given the record
 * budget, and encoding visits whichever alternative the payload holds.
 */
#include "wire/Message.h"

#include "base/coding/Coder.h"
#include "base/coding/OutlineRefusal.h"

namespace tolvane::wire {

namespace {

using base::coding::Result;
using base::coding::Value;

// The variant is indexed by the kind; a reordering of either would mislabel every message.
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(MessageKind::ann),
                                                        Message::Payload>,
                             state::GNodeInfo>);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(MessageKind::scan),
                                                        Message::Payload>,
                             std::optional<state::GScanInfo>>);
static_assert(
    std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(MessageKind::stateUpdate),
                                              Message::Payload>,
                   Message::StateTable>);
static_assert(std::is_same_v<std::variant_alternative_t<
                                 static_cast<std::size_t>(MessageKind::setState), Message::Payload>,
                             Message::StateList>);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(MessageKind::sub),
                                                        Message::Payload>,
                             std::optional<state::GSubInfo>>);

template <MessageKind kind>
Result<Message> read(const Value& value, std::uint64_t maxRecordBytes, std::uint64_t* recordBytes) {
    // The enum value doubles as the variant index; setState, for example, is 3 and so selects
    // StateList.
    constexpr auto index = static_cast<std::size_t>(kind);
    // Decoded in place: the record is never copied out of a temporary.
    Message message{.heldMemory = {}, .payload = Message::Payload(std::in_place_index<index>)};
    // The decoder is handed the whole record budget, and what it has left afterwards gives the
    // amount spent.
    base::coding::Decoder d(maxRecordBytes);
    // On failure the decoder's error is returned and recordBytes is left untouched.
    if (!base::coding::decodeInto(value, std::get<index>(message.payload), d))
        return d.takeError();
    if (recordBytes)
        *recordBytes = maxRecordBytes - d.recordBytesLeft();
    return message;
}

template <MessageKind kind>
std::optional<base::coding::CodingError> refuse(const base::coding::DocumentOutline& outline,
                                                std::uint64_t maxRecordBytes) {
    using Record = std::variant_alternative_t<static_cast<std::size_t>(kind), Message::Payload>;
    // Record is this kind's payload type, so the outline check uses the same record type that
    // read<kind> decodes.
    return base::coding::refuseRecordsFromOutline<Record>(outline, maxRecordBytes);
}

}  // namespace

Result<Message> messageFromValue(MessageKind kind, const Value& value, std::uint64_t maxRecordBytes,
                                 std::uint64_t* recordBytes) {
    switch (kind) {
        case MessageKind::ann:
            return read<MessageKind::ann>(value, maxRecordBytes, recordBytes);
        case MessageKind::scan:
            return read<MessageKind::scan>(value, maxRecordBytes, recordBytes);
        case MessageKind::stateUpdate:
            return read<MessageKind::stateUpdate>(value, maxRecordBytes, recordBytes);
        case MessageKind::setState:
            return read<MessageKind::setState>(value, maxRecordBytes, recordBytes);
        case MessageKind::sub:
            return read<MessageKind::sub>(value, maxRecordBytes, recordBytes);
    }
    // Reached only for a value outside the enum.
    return base::coding::CodingError{"", "unknown message kind"};
}

std::optional<base::coding::CodingError> refuseFromOutline(
    MessageKind kind, const base::coding::DocumentOutline& outline, std::uint64_t maxRecordBytes) {
    switch (kind) {
        case MessageKind::ann:
            return refuse<MessageKind::ann>(outline, maxRecordBytes);
        case MessageKind::scan:
            return refuse<MessageKind::scan>(outline, maxRecordBytes);
        case MessageKind::stateUpdate:
            return refuse<MessageKind::stateUpdate>(outline, maxRecordBytes);
        case MessageKind::setState:
            return refuse<MessageKind::setState>(outline, maxRecordBytes);
        case MessageKind::sub:
            return refuse<MessageKind::sub>(outline, maxRecordBytes);
    }
    // An out-of-range kind gives no refusal here, leaving messageFromValue to report it.
    return std::nullopt;
}

Value payloadValue(const Message& message) {
    // The generic lambda encodes whichever alternative is held, so the resulting value carries
    // only the record and not the kind.
    return std::visit([](const auto& record) { return base::coding::encode(record); },
                      message.payload);
}

}  // namespace tolvane::wire
