#pragma once

#include <cstdint>

namespace tolvane::output {

// The display refresh a picture is meant for, as the window's display link counts and times it.
struct VBlank {
    std::uint64_t counter = 0;
    // Host time (CLOCK_MONOTONIC seconds) of that refresh.
    double hostTime = 0;

    bool operator==(const VBlank&) const = default;
};

}  // namespace tolvane::output
