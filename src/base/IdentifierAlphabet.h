#pragma once

#include <string_view>

namespace tolvane::base {

// Digits 1-9 and the Latin letters without I, O and l: 58 characters that cannot be mistaken
// for one another. Shared by random identifiers and URL cache keys.
inline constexpr std::string_view identifierAlphabet =
    "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
static_assert(identifierAlphabet.size() == 58);

}  // namespace tolvane::base
