#include "remote/http/RequestFraming.h"

#include <optional>
#include <string_view>
#include <vector>

namespace tolvane::remote {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool isToken(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (!isTokenCharacter(c)) {
            return false;
        }
    }
    return true;
}

// The server library ends a line at LF or CRLF only: a CR elsewhere stays in the value, where
// another reader may end the line.
bool holdsLineBreak(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The status a request with the given Transfer-Encoding lines is refused with; 0 when its
// codings are chunked alone. When chunked is not the last coding (or there is none), where the
// body ends cannot be known: 400. A coding applied before the last chunked is one the server
// does not decode: 501.
int codingsRefusal(const std::vector<std::string_view>& lines) {
    std::size_t codings = 0;
    bool chunkedLast = false;
    for (std::string_view line : lines) {
        while (!line.empty()) {
            const auto comma = line.find(',');
            const std::string_view coding = trimmed(line.substr(0, comma));
            line = comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1);
            if (coding.empty()) {
                continue;
            }
            ++codings;
            chunkedLast = sameLetters(coding, "chunked");
        }
    }
    if (!chunkedLast) {
        return 400;
    }
    return codings == 1 ? 0 : 501;
}

}  // namespace

bool isTokenCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// (A length that is no number, or a list of lengths, the server library refuses by itself.)
int headRefusal(const HttpRequest& request, std::string_view version) {
    std::optional<std::string_view> length;
    std::vector<std::string_view> codings;
    std::size_t hosts = 0;
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name) || holdsLineBreak(value)) {
            return 400;
        }
        if (sameLetters(name, "Content-Length")) {
            if (length && *length != trimmed(value)) {
                return 400;
            }
            length = trimmed(value);
        } else if (sameLetters(name, "Transfer-Encoding")) {
            codings.push_back(value);
        } else if (sameLetters(name, "Host")) {
            ++hosts;
        }
    }
    // HTTP/1.0 had no Host yet, nor transfer codings: one that names them is framed faultily.
    const bool older = version == "HTTP/1.0";
    if ((length && !codings.empty()) || hosts > 1 || (hosts == 0 && !older) ||
        (older && !codings.empty())) {
        return 400;
    }
    return codings.empty() ? 0 : codingsRefusal(codings);
}

}  // namespace tolvane::remote
