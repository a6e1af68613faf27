/*
 * Converts bytes to lowercase hexadecimal text, two digits per byte with the high nibble first,
 * and maps one hex digit of either case back to its value.
 */
#include "base/HexString.h"

namespace tolvane::base {

std::string hexString(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        // Example: byte 0xa7 gives digits[10] 'a', then digits[7] '7'.
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

std::string hexString(std::string_view bytes) {
    return hexString(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace tolvane::base
