#pragma once

#include <algorithm>
#include <ctime>
#include <limits>

namespace tolvane::bench {

// CPU time of the calling thread, in seconds.
inline double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The fastest run of one side of a comparison, in CPU time of this thread: on a shared machine,
// time spent waiting for a processor would otherwise land on whichever side it happened to.
struct FastestRun {
    double seconds = std::numeric_limits<double>::max();

    void time(auto&& work) {
        const double start = threadCpuSeconds();
        work();
        seconds = std::min(seconds, threadCpuSeconds() - start);
    }
};

}  // namespace tolvane::bench
