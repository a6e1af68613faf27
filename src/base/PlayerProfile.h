#pragma once

#include <string_view>

namespace tolvane::base {

// The kind of installation this program reports itself as to controllers.
enum class PlayerProfile { macPlayer };

// The profile's text ("macPlayer"), which peers expect verbatim.
std::string_view rawValue(PlayerProfile profile);

// The process-wide profile.
PlayerProfile currentPlayerProfile();

}  // namespace tolvane::base
