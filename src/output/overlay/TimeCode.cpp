/*
 * Formats the magnitude of a duration as hours, minutes, seconds and milliseconds, or gives an
 * asterisk when the value cannot be counted.
 */
#include "output/overlay/TimeCode.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace tolvane::output {

std::string timeCode(double seconds) {
    const double a = std::fabs(seconds);
    // 2^63: the first millisecond count a signed 64-bit integer cannot hold.
    constexpr double kMillisecondLimit = 9223372036854775808.0;
    // Infinity fails the comparison, so it also gives the asterisk.
    if (std::isnan(a) || !(a * 1000 < kMillisecondLimit)) {
        return "*";
    }
    // For 3725.5 seconds this gives 1 hour, 2 minutes, 5 seconds and 500 milliseconds, printed as
    // "01:02:05.500".
    const auto hours = static_cast<std::int64_t>(a / 3600);
    const auto minutes = static_cast<int>(std::fmod(std::trunc(a / 60), 60));
    const auto secs = static_cast<int>(std::fmod(a, 60));
    const auto millis = static_cast<int>(std::fmod(a * 1000, 1000));
    char text[48];
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02d:%02d.%03d", hours, minutes, secs, millis);
    return text;
}

}  // namespace tolvane::output
