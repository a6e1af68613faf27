/*
 * The authority part of an Origin header (after "://", without one trailing slash) is compared
 * letter by letter with the Host header, ignoring case.
 */
#include "remote/OriginCheck.h"

#include <algorithm>
#include <cctype>

namespace tolvane::remote {

bool isCrossSiteOrigin(std::string_view origin, std::optional<std::string_view> host) {
    const auto schemeEnd = origin.find("://");
    // An origin without "://", such as the opaque "null", or a missing or empty Host, counts as
    // another site.
    if (schemeEnd == std::string_view::npos || !host || host->empty()) {
        return true;
    }
    std::string_view authority = origin.substr(schemeEnd + 3);
    if (!authority.empty() && authority.back() == '/') {
        authority.remove_suffix(1);
    }
    const auto sameLetter = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    };
    return !std::equal(authority.begin(), authority.end(), host->begin(), host->end(), sameLetter);
}

}  // namespace tolvane::remote
