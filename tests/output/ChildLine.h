#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

namespace tolvane::output::testing {

// The first line a started server writes to `fd` (its display number, its bus address), read
// until `timeoutMilliseconds` have passed; none when it closed the pipe or said nothing in time.
inline std::optional<std::string> readFirstLine(int fd, int timeoutMilliseconds) {
    std::string line;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        if (::read(fd, &c, 1) != 1) {
            return std::nullopt;
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
    return std::nullopt;
}

}  // namespace tolvane::output::testing
