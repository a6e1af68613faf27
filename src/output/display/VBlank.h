#pragma once

#include <cstdint>

namespace tolvane::output {

// One vertical blank of a display: its counter (counts up by one per refresh, and may skip
// refreshes nobody saw) and when it happened. Also names the refresh a picture is meant for.
struct VBlank {
    std::uint64_t counter = 0;
    // Host time (CLOCK_MONOTONIC seconds) of that refresh.
    double hostTime = 0;

    bool operator==(const VBlank&) const = default;
};

}  // namespace tolvane::output
