/*
 * Hashes a URL's bytes into 64 bits with fixed constants and writes the low seven base-alphabet
 * digits of the hash, least significant digit first. No seed or per-run state is involved.
 */
#include "base/UrlCacheKey.h"

#include <cstdint>

#include "base/IdentifierAlphabet.h"

namespace tolvane::base {

std::string urlCacheKey(std::string_view absoluteString) {
    // Unsigned 64-bit arithmetic wraps, which the hash relies on.
    std::uint64_t h = absoluteString.size();
    std::uint64_t i = 0;
    for (char c : absoluteString) {
        // Going through unsigned char gives the same byte values whether char is signed or not.
        const std::uint64_t b = static_cast<unsigned char>(c);
        const std::uint64_t t = h + (i + 1987813591ULL) * b + 9274509827352992ULL;
        h = (i + t + 18809681771ULL) * t;
        ++i;
    }
    std::string key;
    key.reserve(7);
    // Only the low digits are kept and the rest of h is discarded. An empty string leaves h at 0,
    // giving seven copies of the alphabet's first character.
    for (int digit = 0; digit < 7; ++digit) {
        key += identifierAlphabet[h % identifierAlphabet.size()];
        h /= identifierAlphabet.size();
    }
    return key;
}

}  // namespace tolvane::base
