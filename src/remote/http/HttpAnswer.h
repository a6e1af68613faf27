#pragma once

#include <string>

namespace tolvane::remote {

// What an HTTP handler answers, free of the server library so the handlers can be tested
// without sockets. An empty content type sends the body without one.
struct HttpAnswer {
    int status = 200;
    std::string body;
    std::string contentType;

    static HttpAnswer empty(int status) { return {status, {}, {}}; }
    // {"error": text}; the text may hold any bytes a client sent (they are not trusted to be
    // UTF-8).
    static HttpAnswer error(int status, const std::string& text);
    static HttpAnswer json(int status, std::string body) {
        return {status, std::move(body), "application/json"};
    }
};

}  // namespace tolvane::remote
