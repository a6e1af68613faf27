#include "remote/RequestFraming.h"

#include <optional>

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

}  // namespace

// (A length that is no number, or a list of lengths, the server library refuses by itself.)
bool hasAmbiguousFraming(const HttpRequest& request) {
    std::optional<std::string_view> length;
    bool codingSeen = false;
    for (const auto& [name, value] : request.headers) {
        if (sameLetters(name, "Content-Length")) {
            if (length && *length != trimmed(value)) {
                return true;
            }
            length = trimmed(value);
        } else if (sameLetters(name, "Transfer-Encoding")) {
            codingSeen = true;
        }
    }
    return length && codingSeen;
}

}  // namespace tolvane::remote
