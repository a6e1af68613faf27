#pragma once

#include <optional>
#include <string_view>

namespace tolvane::wire {

// The five control messages, selected by their name on the wire.
enum class MessageKind {
    ann,          // "ann": a node's announcement
    scan,         // "scan": discovery probe
    stateUpdate,  // "state-update": screen states keyed by player name
    setState,     // "set-state": a list of multi-screen states
    sub,          // "sub": subscription
};

// Exact, case-sensitive match; none for any other name.
std::optional<MessageKind> messageKindFromName(std::string_view name);
std::string_view wireName(MessageKind kind);

}  // namespace tolvane::wire
