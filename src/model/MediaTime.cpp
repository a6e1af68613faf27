/*
 * Exact media-time arithmetic. Comparisons cross-multiply in 128 bits, so they never round. Sums
 * and differences rescale both sides to a common timescale, round to the nearest, and clamp to the
 * 64-bit range. Any timescale below 1 is read as 1 throughout.
 */
#include "model/MediaTime.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace tolvane::model {
namespace {

using Wide = __int128;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Clamps a wide result to the 64-bit range instead of letting it wrap.
std::int64_t saturate(Wide v) {
    if (v > kMax) {
        return kMax;
    }
    if (v < kMin) {
        return kMin;
    }
    return static_cast<std::int64_t>(v);
}

std::int32_t validTimescale(std::int32_t t) {
    return t < 1 ? 1 : t;
}

// value * to / from, rounded half away from zero.
Wide rescale(Wide value, std::int32_t from, std::int32_t to) {
    Wide scaled = value * to;
    Wide q = scaled / from;
    Wide r = scaled % from;
    // Rounds half away from zero. With value 1 going from timescale 3 to 2, scaled is 2, q is 0
    // and r is 2. Since 4 >= 3, q becomes 1. With value -1, q becomes -1.
    if (2 * (r < 0 ? -r : r) >= from) {
        q += (scaled < 0) ? -1 : 1;
    }
    return q;
}

std::int32_t commonTimescale(std::int32_t a, std::int32_t b) {
    // The lcm of two positive int32 values always fits in int64. For 48000 and 44100 it is
    // 7056000, which also fits in int32.
    const std::int64_t l = std::lcm(static_cast<std::int64_t>(a), static_cast<std::int64_t>(b));
    if (l <= std::numeric_limits<std::int32_t>::max()) {
        return static_cast<std::int32_t>(l);
    }
    // Keeps the larger timescale, so values in the other timescale are rounded by rescale.
    return a > b ? a : b;
}

MediaTime combine(const MediaTime& a, const MediaTime& b, int sign) {
    const std::int32_t ta = validTimescale(a.timescale);
    const std::int32_t tb = validTimescale(b.timescale);
    const std::int32_t t = commonTimescale(ta, tb);
    const Wide va = rescale(a.value, ta, t);
    const Wide vb = rescale(b.value, tb, t);
    return MediaTime{saturate(va + sign * vb), t};
}

}  // namespace

MediaTime MediaTime::fromSeconds(double seconds, std::int32_t timescale) {
    timescale = validTimescale(timescale);
    if (std::isnan(seconds)) {
        return MediaTime{0, timescale};
    }
    // Infinities compare at or beyond the limits, so they saturate below.
    const long double scaled = static_cast<long double>(seconds) * timescale;
    if (scaled >= static_cast<long double>(kMax)) {
        return MediaTime{kMax, timescale};
    }
    if (scaled <= static_cast<long double>(kMin)) {
        return MediaTime{kMin, timescale};
    }
    return MediaTime{static_cast<std::int64_t>(std::llround(scaled)), timescale};
}

bool operator==(const MediaTime& a, const MediaTime& b) {
    // With 1/2 and 3/6, 1*6 equals 3*2. An int64 times an int32 always fits in 128 bits.
    return Wide{a.value} * validTimescale(b.timescale) ==
           Wide{b.value} * validTimescale(a.timescale);
}

bool operator<(const MediaTime& a, const MediaTime& b) {
    return Wide{a.value} * validTimescale(b.timescale) <
           Wide{b.value} * validTimescale(a.timescale);
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) {
    return combine(a, b, 1);
}
MediaTime operator-(const MediaTime& a, const MediaTime& b) {
    return combine(a, b, -1);
}

}  // namespace tolvane::model
