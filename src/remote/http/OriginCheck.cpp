/*
 * Checks a request's Host header two ways: whether its Origin names the same host and port, and
 * whether the Host names this player as an address literal, localhost, or one of the given names
 * with or without ".local". Names are compared with sameLetters.
 */
#include "remote/http/OriginCheck.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

#include "remote/http/HttpRequest.h"

namespace tolvane::remote {

namespace {

bool isPort(std::string_view text) {
    return !text.empty() && text.size() <= 5 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isAddress(int family, std::string_view text) {
    // The buffer is sized for IPv6, so it holds either family; the copy gives inet_pton the
    // terminating NUL it needs, and only 1 means the whole text parsed.
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(family, std::string(text).c_str(), address) == 1;
}

}  // namespace

bool isCrossSiteOrigin(std::string_view origin, std::optional<std::string_view> host) {
    const auto schemeEnd = origin.find("://");
    if (schemeEnd == std::string_view::npos || !host || host->empty()) {
        return true;
    }
    std::string_view authority = origin.substr(schemeEnd + 3);
    if (!authority.empty() && authority.back() == '/') {
        authority.remove_suffix(1);
    }
    return !sameLetters(authority, *host);
}

bool namesThisPlayer(std::string_view host, const std::vector<std::string>& ownNames) {
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        const std::string_view rest = host.substr(close + 1);
        // E.g. "[::1]:44188": "::1" inside the brackets must parse as IPv6, and after "]" comes
        // nothing or a colon with one to five digits.
        return isAddress(AF_INET6, host.substr(1, close - 1)) &&
               (rest.empty() || (rest.starts_with(':') && isPort(rest.substr(1))));
    }
    std::string_view name = host;
    if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        if (!isPort(host.substr(colon + 1))) {
            return false;
        }
        name = host.substr(0, colon);
    }
    if (name.empty()) {
        return false;
    }
    if (isAddress(AF_INET, name) || sameLetters(name, "localhost")) {
        return true;
    }
    const auto isOwn = [&](std::string_view candidate) {
        return std::any_of(ownNames.begin(), ownNames.end(), [&](const std::string& own) {
            return !own.empty() && sameLetters(candidate, own);
        });
    };
    constexpr std::string_view kLocalDomain = ".local";
    // The name must be longer than ".local", so ".local" alone is never cut to an empty name;
    // "studio.local" is also tried as "studio".
    const bool local = name.size() > kLocalDomain.size() &&
                       sameLetters(name.substr(name.size() - kLocalDomain.size()), kLocalDomain);
    return isOwn(name) || (local && isOwn(name.substr(0, name.size() - kLocalDomain.size())));
}

}  // namespace tolvane::remote
