#pragma once

#include <string>
#include <string_view>

namespace tolvane::state {

// Lowercase hexadecimal SHA-1 of the bytes (40 characters).
std::string sha1Hex(std::string_view bytes);

// Lowercase hexadecimal HMAC-SHA-256 of `message` under `key` (64 characters).
std::string hmacSha256Hex(std::string_view key, std::string_view message);

}  // namespace tolvane::state
