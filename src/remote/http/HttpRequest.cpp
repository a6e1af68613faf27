/*
 * Looks up request headers by name, with the case of letters ignored in the comparison.
 */
#include "remote/http/HttpRequest.h"

#include <algorithm>
#include <cctype>

namespace tolvane::remote {

bool sameLetters(std::string_view a, std::string_view b) {
    // Four-iterator std::equal also fails on unequal lengths; the cast to unsigned char keeps
    // std::tolower defined for bytes above 127.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameLetters(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace tolvane::remote
