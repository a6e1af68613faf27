#pragma once

#include <string_view>

namespace tolvane::base {

// The application's name as users see it; also the name of its configuration folder.
inline constexpr std::string_view displayName() {
    return "Tolvane Player";
}

}  // namespace tolvane::base
