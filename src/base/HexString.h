#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tolvane::base {

// Two lowercase hexadecimal digits per byte, in byte order, high nibble first.
std::string hexString(std::span<const std::uint8_t> bytes);
std::string hexString(std::string_view bytes);

// The value of one hexadecimal digit, either case; -1 for any other character.
int hexDigitValue(char c);

}  // namespace tolvane::base
