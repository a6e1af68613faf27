#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane::remote {

// One HTTP request as the handlers see it, free of the server library so they can be tested
// without sockets.
struct HttpRequest {
    std::string method;
    std::string path;  // percent-decoded, without the query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string clientAddress;  // numeric text of the peer's address; empty when unknown

    // The first header of that name, matched without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

// Equal texts without regard to the case of ASCII letters, as header names and host names are
// compared.
bool sameLetters(std::string_view a, std::string_view b);

}  // namespace tolvane::remote
