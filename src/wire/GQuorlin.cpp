#include "wire/GQuorlin.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "base/MallocArenas.h"
#include "base/coding/Json.h"
#include "base/coding/Plist.h"
#include "wire/Datagram.h"
#include "wire/MessageDocument.h"

namespace tolvane::wire {

namespace {

using base::coding::Value;

constexpr std::size_t kPropertyListMagicSize = 6;  // "bplist"
constexpr std::size_t kLargeRecords = 1u << 20;

// The top level each message carries; the records' own decoding checks the rest.
bool topLevelFits(MessageKind kind, const Value& value) {
    switch (kind) {
        case MessageKind::ann:
        case MessageKind::stateUpdate:
            return value.kind() == Value::Kind::object;
        case MessageKind::scan:
        case MessageKind::sub:
            return value.isNull() || value.kind() == Value::Kind::object;
        case MessageKind::setState:
            return value.kind() == Value::Kind::array;
    }
    return false;
}

std::string_view expectedTopLevel(MessageKind kind) {
    switch (kind) {
        case MessageKind::setState:
            return "an array";
        case MessageKind::scan:
        case MessageKind::sub:
            return "null or an object";
        default:
            return "an object";
    }
}

// Reading a message allocates as it goes, on what a peer sent; running out of memory (or any
// other exception) refuses that message like any unreadable payload and never reaches the
// thread that received it.
template <class Read>
auto refusingOnException(std::string_view name, const DecodeContext& context, Read&& read)
    -> decltype(read()) {
    try {
        return read();
    } catch (const std::bad_alloc&) {
        context.refuse(name, kNoDecodeMemoryReason);
    } catch (const std::exception& e) {
        context.refuse(name, e.what());
    }
    return std::nullopt;
}

// Holds the decode's share of the memory budget while `read` runs (`read` is given the claim,
// to keep part of it with what it returns); a payload that finds no room in time is refused
// without being read.
template <class Read>
auto withinMemoryBudget(std::string_view name, ByteView payload, PayloadType format,
                        const DecodeContext& context, Read&& read)
    -> std::invoke_result_t<Read, DecodeMemoryBudget::Claim&> {
    if (!messageKindFromName(name))
        return std::nullopt;
    const std::size_t bytes = decodeMemoryClaim(*context.limits, payload.size(),
                                                compressionAlgorithm(format).has_value());
    std::optional<DecodeMemoryBudget::Claim> own =
        context.claimed ? std::nullopt : context.memoryBudget().claim(bytes, context.memoryWait);
    if (!context.claimed && !own) {
        context.refuse(name, kNoDecodeMemoryReason);
        return std::nullopt;
    }
    DecodeMemoryBudget::Claim* claim = context.claimed ? context.claimed : &*own;
    if (context.begins && !context.begins()) {
        return std::nullopt;
    }
    return refusingOnException(name, context, [&] { return read(*claim); });
}

// What the records may take beside a tree of `treeBytes`: together they stay within the
// memory bound, whatever each of them may take on its own.
std::uint64_t recordRoom(const base::coding::DocumentBudget& budget, std::uint64_t treeBytes) {
    return std::min(budget.maxRecordBytes,
                    budget.maxBytes > treeBytes ? budget.maxBytes - treeBytes : 0);
}

// `check`, when given, may refuse the document from its outline before its tree is built.
std::optional<MessageValue> readMessageValue(std::string_view name, ByteView payload,
                                             PayloadType format, const DecodeContext& context,
                                             const base::coding::OutlineCheck& check = {}) {
    auto document = readMessageDocument(name, payload, format, context);
    if (!document)
        return std::nullopt;
    const ByteView bytes = document->bytes(payload);
    const auto& budget = context.limits->document;
    auto value =
        document->propertyList
            ? base::coding::parseBinaryPlist(bytes.data(), bytes.size(), budget, check)
            : base::coding::parseJson(
                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                  budget, check);
    if (!value) {
        context.refuse(name, value.error().description());
        return std::nullopt;
    }
    if (!topLevelFits(document->kind, value.value())) {
        std::string description = "expected ";
        description += expectedTopLevel(document->kind);
        description += ", found ";
        description += base::coding::describeKind(value.value().kind());
        context.refuse(name, description);
        return std::nullopt;
    }
    return MessageValue{document->kind, std::move(value).value()};
}

std::optional<DatagramParts> splitOrNone(ByteView datagram) {
    try {
        return splitDatagram(datagram);
    } catch (const std::exception&) {
        return std::nullopt;  // no name to report it under
    }
}

}  // namespace

std::optional<Message> GQuorlin::decodeDatagram(ByteView datagram) {
    return decodeDatagram(datagram, DecodeContext{});
}

std::optional<Message> GQuorlin::decodeDatagram(ByteView datagram, const DecodeContext& context) {
    const auto parts = splitOrNone(datagram);
    if (!parts)
        return std::nullopt;
    return decodeMessage(parts->name, parts->payload, parts->format, context);
}

std::optional<Message> GQuorlin::decodeMessage(std::string_view name, ByteView payload,
                                               PayloadType format) {
    return decodeMessage(name, payload, format, DecodeContext{});
}

std::optional<Message> GQuorlin::decodeMessage(std::string_view name, ByteView payload,
                                               PayloadType format, const DecodeContext& context) {
    return withinMemoryBudget(
        name, payload, format, context,
        [&](DecodeMemoryBudget::Claim& claim) -> std::optional<Message> {
            const auto& budget = context.limits->document;
            // A document at the top of which lie more records than the budget can pay for
            // is refused before its tree is built, with the refusal reading the records from
            // the tree would give: the tree of a list of small items takes eight times its
            // text, only to be thrown away.
            const auto kind = messageKindFromName(name);
            const base::coding::OutlineCheck check =
                [&](const base::coding::DocumentOutline& outline) {
                    return refuseFromOutline(
                        *kind, outline,
                        recordRoom(budget,
                                   base::coding::valueTreeBytes(outline.nodes, outline.textBytes)));
                };
            // The document is gone once its value is read: the records are decoded beside the
            // value tree only.
            auto value = readMessageValue(name, payload, format, context, check);
            if (!value)
                return std::nullopt;
            std::uint64_t recordBytes = 0;
            auto message = messageFromValue(
                value->kind, value->payload,
                recordRoom(budget, base::coding::estimatedBytes(value->payload)), &recordBytes);
            if (!message) {
                context.refuse(name, message.error().description());
                return std::nullopt;
            }
            // The records stay on the budget until the message is handled and dropped: decodes
            // that finish one after another must not pile up their results beside each other.
            claim.shrinkTo(recordBytes);
            // Large records leave freed pages behind when the message is dropped, wherever
            // that happens: they go back to the system then.
            auto decoded = std::move(message).value();
            decoded.heldMemory = std::shared_ptr<const DecodeMemoryBudget::Claim>(
                new DecodeMemoryBudget::Claim(std::move(claim)),
                [](const DecodeMemoryBudget::Claim* held) {
                    const bool large = held->bytes() >= kLargeRecords;
                    delete held;
                    if (large) {
                        base::returnFreedMemorySoon();
                    }
                });
            return decoded;
        });
}

std::optional<MessageValue> GQuorlin::decodeDatagramValue(ByteView datagram) {
    const auto parts = splitOrNone(datagram);
    if (!parts)
        return std::nullopt;
    return decodeMessageValue(parts->name, parts->payload, parts->format);
}

std::optional<MessageValue> GQuorlin::decodeMessageValue(std::string_view name, ByteView payload,
                                                         PayloadType format) {
    const DecodeContext context;
    return withinMemoryBudget(name, payload, format, context, [&](DecodeMemoryBudget::Claim&) {
        return readMessageValue(name, payload, format, context);
    });
}

base::coding::Result<EncodedPayload> GQuorlin::encodePayload(const base::coding::Value& value,
                                                             PayloadType format) {
    Bytes encoded;
    if (isPropertyList(format)) {
        auto list = base::coding::writeBinaryPlist(value);
        if (!list)
            return list.error();
        const Bytes& whole = list.value();
        if (whole.size() < kPropertyListMagicSize) {
            return base::coding::CodingError{"", "property list shorter than its magic"};
        }
        encoded.assign(whole.begin() + kPropertyListMagicSize, whole.end());
    } else {
        auto text = base::coding::writeJson(value);
        if (!text)
            return text.error();
        encoded.assign(text.value().begin(), text.value().end());
    }
    const PayloadType sized = formatForSize(format, encoded.size());
    return compress(std::move(encoded), sized);
}

base::coding::Result<EncodedPayload> GQuorlin::encodePayload(const state::GNodeInfo& info,
                                                             PayloadType format) {
    return encodePayload(base::coding::encode(info), format);
}

base::coding::Result<EncodedPayload> GQuorlin::encodePayload(
    const std::optional<state::GScanInfo>& info, PayloadType format) {
    return encodePayload(base::coding::encode(info), format);
}

}  // namespace tolvane::wire
