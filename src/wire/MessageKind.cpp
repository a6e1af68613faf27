/*
 * Translates between message kinds and their wire names through one five-entry table, searched
 * linearly in both directions.
 */
#include "wire/MessageKind.h"

#include <array>
#include <utility>

namespace tolvane::wire {

namespace {
constexpr std::array<std::pair<std::string_view, MessageKind>, 5> kNames = {{
    {"ann", MessageKind::ann},
    {"scan", MessageKind::scan},
    {"state-update", MessageKind::stateUpdate},
    {"set-state", MessageKind::setState},
    {"sub", MessageKind::sub},
}};
}  // namespace

std::optional<MessageKind> messageKindFromName(std::string_view name) {
    for (const auto& [text, kind] : kNames) {
        if (text == name)
            return kind;
    }
    return std::nullopt;
}

std::string_view wireName(MessageKind kind) {
    for (const auto& [text, k] : kNames) {
        if (k == kind)
            return text;
    }
    // A kind outside the table gives an empty view.
    return {};
}

}  // namespace tolvane::wire
