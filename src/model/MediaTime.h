#pragma once

#include <cstdint>

namespace tolvane::model {

// A media time as an integer count of 1/timescale seconds, so that trims and ranges add up
// exactly (2 s cut from a 10 s asset leaves exactly 8 s) instead of drifting in floating point.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 1;  // always >= 1

    // The nearest time in the given timescale. Non-finite or out-of-range seconds saturate to
    // the largest representable time of their sign (NaN gives zero), so controller input can
    // never overflow the arithmetic below.
    static MediaTime fromSeconds(double seconds, std::int32_t timescale);

    double seconds() const { return static_cast<double>(value) / timescale; }

    // Exact comparison across timescales.
    friend bool operator==(const MediaTime& a, const MediaTime& b);
    friend bool operator<(const MediaTime& a, const MediaTime& b);
    friend bool operator<=(const MediaTime& a, const MediaTime& b) { return !(b < a); }
    friend bool operator>(const MediaTime& a, const MediaTime& b) { return b < a; }

    // Sums and differences use the least common timescale (or the larger one, rounded, when
    // that would not fit) and saturate instead of wrapping.
    friend MediaTime operator+(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator-(const MediaTime& a, const MediaTime& b);
};

struct TimeRange {
    MediaTime start;
    MediaTime duration;

    MediaTime end() const { return start + duration; }
    friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

}  // namespace tolvane::model
