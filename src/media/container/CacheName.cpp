/*
 * Builds the cache file name from the URL's last path component. It sanitises the base name and
 * the extension, puts the URL's cache key in front, cuts the base to 90 characters, and then trims
 * it by bytes so the whole name fits in 255 bytes.
 */
#include "media/container/CacheName.h"

#include <string_view>

#include "base/UrlCacheKey.h"

namespace tolvane::media {
namespace {

constexpr std::size_t kNameCharacters = 90;
constexpr std::size_t kMaxFileNameBytes = 255;

std::string sanitized(std::string text) {
    for (char& c : text) {
        // Only slash and NUL are replaced. Every other byte, including dots and non-ASCII bytes,
        // is kept as it is.
        if (c == '/' || c == '\0') {
            c = '_';
        }
    }
    return text;
}

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first `count` characters of UTF-8 text (a byte that starts no character counts as one).
std::string_view firstCharacters(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    // Each pass takes one lead byte and then every continuation byte after it. For example,
    // "héllo" with a count of 2 stops after the two bytes of "é", which gives "hé" (3 bytes).
    for (std::size_t n = 0; i < text.size() && n < count; ++n) {
        ++i;
        while (i < text.size() && isContinuationByte(text[i])) {
            ++i;
        }
    }
    return text.substr(0, i);
}

// Shortens to at most `bytes` without cutting a character in half.
std::string_view fitBytes(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    std::size_t end = bytes;
    // Here end is less than size, so text[end] is in range. Stepping back over continuation bytes
    // puts the cut just before a lead byte. For example, "aé" with a limit of 2 has a continuation
    // byte at index 2, so end becomes 1 and the result is "a".
    while (end > 0 && isContinuationByte(text[end])) {
        --end;
    }
    return text.substr(0, end);
}

}  // namespace

std::string cacheName(const UrlText& url) {
    const std::string file = url.lastPathComponent();
    const std::string ext = sanitized(pathExtension(file));
    const std::string base = sanitized(deletingPathExtension(file));

    const std::string prefix = "~cached~" + base::urlCacheKey(url.absoluteString()) + "~";
    const std::string suffix = ext.empty() ? std::string() : "." + ext;
    std::string_view part = firstCharacters(base, kNameCharacters);
    const std::size_t fixed = prefix.size() + suffix.size();
    // This is the room left for the name part after the prefix and suffix. It is zero when those
    // two already take all 255 bytes.
    part = fitBytes(part, fixed < kMaxFileNameBytes ? kMaxFileNameBytes - fixed : 0);
    return prefix + std::string(part) + suffix;
}

}  // namespace tolvane::media
