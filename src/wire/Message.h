#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/coding/CodingError.h"
#include "base/coding/DocumentBudget.h"
#include "base/coding/DocumentOutline.h"
#include "base/coding/Value.h"
#include "state/GMultiScreenState.h"
#include "state/GNodeInfo.h"
#include "state/GScanInfo.h"
#include "state/GScreenState.h"
#include "state/GSubInfo.h"
#include "wire/DecodeMemoryBudget.h"
#include "wire/MessageKind.h"

namespace tolvane::wire {

// A control message with its payload read as the record its kind carries. The payload's
// alternative decides the kind, so the two can never disagree.
struct Message {
    using StateTable = std::map<std::string, state::GScreenState>;  // by player name
    using StateList = std::vector<state::GMultiScreenState>;

    // In MessageKind order: "ann", "scan", "state-update", "set-state", "sub".
    using Payload = std::variant<state::GNodeInfo, std::optional<state::GScanInfo>, StateTable,
                                 StateList, std::optional<state::GSubInfo>>;

    // The share of the decode memory budget the decoded records go on holding, given back
    // once the last copy of the message is gone. Declared first so that it outlives the
    // records it stands for.
    std::shared_ptr<const DecodeMemoryBudget::Claim> heldMemory;
    Payload payload;

    MessageKind kind() const { return static_cast<MessageKind>(payload.index()); }

    static Message ann(state::GNodeInfo info) {
        return {.heldMemory = {}, .payload = Payload(std::move(info))};
    }
    static Message scan(std::optional<state::GScanInfo> info) {
        return {.heldMemory = {}, .payload = Payload(std::in_place_index<1>, std::move(info))};
    }
    static Message stateUpdate(StateTable states) {
        return {.heldMemory = {}, .payload = Payload(std::in_place_index<2>, std::move(states))};
    }
    static Message setState(StateList states) {
        return {.heldMemory = {}, .payload = Payload(std::in_place_index<3>, std::move(states))};
    }
    static Message sub(std::optional<state::GSubInfo> info) {
        return {.heldMemory = {}, .payload = Payload(std::in_place_index<4>, std::move(info))};
    }
};

// Reads a message's record from its payload value; the error names the key path of the first
// field that does not decode. Null gives "scan" and "sub" without a record. Records estimated
// beyond `maxRecordBytes` are refused; `recordBytes`, when given, receives the estimate of the
// records read.
base::coding::Result<Message> messageFromValue(
    MessageKind kind, const base::coding::Value& value,
    std::uint64_t maxRecordBytes = base::coding::kReceivedDocumentBudget.maxRecordBytes,
    std::uint64_t* recordBytes = nullptr);

// The refusal messageFromValue would give a value of this outline for its records beyond
// `maxRecordBytes`, found before the value is built: a top-level list or table of more records
// than the budget pays for. None when the outline leaves the records possible.
std::optional<base::coding::CodingError> refuseFromOutline(
    MessageKind kind, const base::coding::DocumentOutline& outline, std::uint64_t maxRecordBytes);

// The payload value of a message, as the records code themselves.
base::coding::Value payloadValue(const Message& message);

}  // namespace tolvane::wire
