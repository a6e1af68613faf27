#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace tolvane::media {

// Durations and times are seconds. An unknown duration is NaN (the item has not been opened
// yet); a live stream has an indefinite duration, +infinity.
inline constexpr double kIndefiniteDuration = std::numeric_limits<double>::infinity();
inline constexpr double kUnknownDuration = std::numeric_limits<double>::quiet_NaN();

inline bool isDefiniteDuration(double d) {
    return std::isfinite(d);
}

// What an item plays: one local file, or one stream URL.
struct ItemSource {
    enum class Kind { file, stream };
    Kind kind = Kind::file;
    std::string location;  // a file path, or a URL
};

// The part of the medium an item plays. Item time 0 is `start` of the medium; without a
// duration the item runs to the end of the medium.
struct TimeRange {
    double start = 0;
    std::optional<double> duration;
};

enum class Direction { forward, backward };

enum class ItemStatus { unknown, readyToPlay, failed };
enum class PlayerStatus { unknown, readyToPlay, failed };

// What the player does when its current item reaches its end.
enum class ActionAtItemEnd { advance, none };

// Bounds on every blocking call into the demuxer (network reads above all).
struct OpenLimits {
    double openTimeout = 10;
    double readTimeout = 10;
};

}  // namespace tolvane::media
