/*
 * Hashes bytes with OpenSSL and returns the digest as lowercase hexadecimal text. Both functions
 * throw when OpenSSL reports a failure.
 */
#include "state/Digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <span>
#include <stdexcept>

#include "base/HexString.h"

namespace tolvane::state {

std::string sha1Hex(std::string_view bytes) {
    // Sized for any OpenSSL digest; length receives the bytes actually written, 20 for SHA-1 and
    // 32 for SHA-256.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr) != 1) {
        throw std::runtime_error("SHA-1 is not available");
    }
    return base::hexString(std::span<const std::uint8_t>(digest, length));
}

std::string hmacSha256Hex(std::string_view key, std::string_view message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // HMAC takes the key length as an int, hence the narrowing cast.
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest,
             &length) == nullptr) {
        throw std::runtime_error("HMAC-SHA-256 is not available");
    }
    return base::hexString(std::span<const std::uint8_t>(digest, length));
}

}  // namespace tolvane::state
