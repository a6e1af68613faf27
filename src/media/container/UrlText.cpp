/*
 * Parses URL text into scheme, authority, path, query and fragment, and provides text helpers
 * around it. `parse` first rejects invalid characters, then splits off the scheme, fragment, query
 * and authority in that order, leaving the path. `text` puts the parts back together, and
 * `displayText` masks a password. The percent helpers and the extension helpers work on plain
 * strings.
 */
#include "media/container/UrlText.h"

#include <cctype>

namespace tolvane::media {
namespace {

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Expects a character that has already passed `isHex`.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}

// Characters that may appear unescaped somewhere in a URL.
bool isUrlCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Control characters, space, DEL and every byte from 0x80 up are refused.
    if (u <= 0x20 || u >= 0x7f) {
        return false;
    }
    switch (c) {
        case '"':
        case '<':
        case '>':
        case '\\':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
            return false;
        default:
            return true;
    }
}

bool validCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isUrlCharacter(text[i])) {
            return false;
        }
        // A `%` must be followed by two hex digits, so `%2` at the end of the text and `%zz` are
        // both rejected.
        if (text[i] == '%' &&
            (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) {
            return false;
        }
    }
    return true;
}

std::size_t schemeLength(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return 0;
    }
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') {
            return i;
        }
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return 0;
        }
    }
    return 0;
}

bool parseAuthority(std::string_view authority, UrlText& url) {
    // Splits at the last `@`, so `a@b@h` gives the user info `a@b`.
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        url.userInfo = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    std::string_view portText;
    // A bracketed IPv6 host keeps its brackets, and after `]` only `:port` may follow.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        url.host = std::string(authority.substr(0, close + 1));
        const auto rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return false;
            }
            portText = rest.substr(1);
        }
    } else {
        const auto colon = authority.find(':');
        url.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
        }
        if (url.host.find_first_of("[]") != std::string::npos) {
            return false;
        }
    }
    if (!portText.empty()) {
        // More than five digits is refused before summing, so the sum cannot overflow. `65536` is
        // refused by the range check, and `host:` with no digits sets no port.
        if (portText.size() > 5) {
            return false;
        }
        int port = 0;
        for (char c : portText) {
            if (!std::isdigit(static_cast<unsigned char>(c))) {
                return false;
            }
            port = port * 10 + (c - '0');
        }
        if (port > 65535) {
            return false;
        }
        url.port = port;
    }
    return true;
}

}  // namespace

std::optional<UrlText> UrlText::parse(std::string_view text) {
    if (!validCharacters(text)) {
        return std::nullopt;
    }
    UrlText url;
    url.source = std::string(text);
    std::string_view rest = text;
    // The scheme is lowercased, so `HTTP:` becomes `http`.
    if (const auto n = schemeLength(rest); n > 0) {
        url.scheme.reserve(n);
        for (char c : rest.substr(0, n)) {
            url.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        rest.remove_prefix(n + 1);
    }
    // The fragment is split off before the query, so `a#b?c` gives the fragment `b?c` and no
    // query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    // The authority runs up to the first `/`. `//h` leaves an empty path.
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        url.hasAuthority = true;
        if (!parseAuthority(rest.substr(0, slash), url)) {
            return std::nullopt;
        }
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    // Brackets are accepted only inside a bracketed host.
    if (rest.find_first_of("[]") != std::string_view::npos) {
        return std::nullopt;
    }
    url.path = std::string(rest);
    return url;
}

std::string UrlText::text() const {
    std::string out;
    if (hasScheme()) {
        out += scheme + ":";
    }
    if (hasAuthority) {
        out += "//";
        if (!userInfo.empty()) {
            out += userInfo + "@";
        }
        out += host;
        if (port) {
            out += ":" + std::to_string(*port);
        }
    }
    out += path;
    if (query) {
        out += "?" + *query;
    }
    if (fragment) {
        out += "#" + *fragment;
    }
    return out;
}

// Only the password is hidden: `u:p@h` is shown as `u:***@h`. User info without a colon is shown
// unchanged.
std::string UrlText::displayText() const {
    const auto colon = userInfo.find(':');
    if (colon == std::string::npos) {
        return absoluteString();
    }
    UrlText shown = *this;
    shown.userInfo = userInfo.substr(0, colon) + ":***";
    return shown.text();
}

// Trailing slashes are dropped first, so `/a/b/` gives `b`, and `/` stays `/`.
std::string UrlText::lastPathComponent() const {
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/') {
        p.remove_suffix(1);
    }
    if (p == "/") {
        return "/";
    }
    const auto slash = p.rfind('/');
    return percentDecode(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

UrlText UrlText::appendingPathComponent(std::string_view segment) const {
    UrlText out = *this;
    // The source text no longer describes the new path, so it is cleared.
    out.source.clear();
    if (out.path.empty() || out.path.back() != '/') {
        out.path += '/';
    }
    out.path += percentEncodeSegment(segment);
    return out;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string percentEncodeSegment(std::string_view segment) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : segment) {
        const auto u = static_cast<unsigned char>(c);
        const bool keep = std::isalnum(u) ||
                          std::string_view("-._~!$&'()*+,;=:@").find(c) != std::string_view::npos;
        // Bytes from 0x80 up are always escaped: UTF-8 `é` becomes `%C3%A9`.
        if (keep && u < 0x80) {
            out += c;
        } else {
            out += '%';
            out += digits[u >> 4];
            out += digits[u & 0xf];
        }
    }
    return out;
}

std::string pathExtension(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    // A dot only at index 0 marks a hidden name, not an extension: `.bashrc` gives "", while
    // `a.tar.gz` gives `gz`.
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return std::string(fileName.substr(dot + 1));
}

std::string deletingPathExtension(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    // Follows the same rule as `pathExtension`, so `.bashrc` is returned whole and `a.tar.gz`
    // becomes `a.tar`.
    if (dot == std::string_view::npos || dot == 0) {
        return std::string(fileName);
    }
    return std::string(fileName.substr(0, dot));
}

}  // namespace tolvane::media
