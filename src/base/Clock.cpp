/*
 * Reads the POSIX monotonic and boot clocks as floating-point seconds. The shared monotonic clock
 * is one instance, built on first use.
 */
#include "base/Clock.h"

#include <time.h>

namespace tolvane::base {
namespace {
double secondsOf(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    // For example, 5 s and 250000000 ns give 5.25.
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
}  // namespace

double MonotonicClock::now() const {
    return secondsOf(CLOCK_MONOTONIC);
}

MonotonicClock& MonotonicClock::shared() {
    static MonotonicClock clock;
    return clock;
}

double BootClock::now() const {
    return secondsOf(CLOCK_BOOTTIME);
}

}  // namespace tolvane::base
