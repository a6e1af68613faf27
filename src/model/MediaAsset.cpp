/*
 * Works out which stretch of a video asset a layer plays and how its picture is turned. It
 * computes the span of the asset's tracks, the trimmed part of that span, and an orientation code
 * taken from the display transform.
 */
#include "model/MediaAsset.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tolvane::model {
namespace {
// This is the lowest timescale a trim is converted at, so a trim is kept to at least 1/600 s even
// when the range's own timescale is coarser.
constexpr std::int32_t kMinimumTrimTimescale = 600;
}

TimeRange mediaTimeRange(const std::vector<TimeRange>& ranges, MediaTime assetDuration) {
    // Both start at 0, so a track that begins at 2 s still yields a span from 0.
    MediaTime start{0, 1};
    MediaTime end{0, 1};
    for (const TimeRange& r : ranges) {
        if (r.start < start) {
            start = r.start;
        }
        const MediaTime e = r.end();
        if (end < e) {
            end = e;
        }
    }
    // This branch is also reached with no ranges at all. The start then uses the asset's
    // timescale, so a 30 s asset gives 0 to 30 s.
    if (end == MediaTime{0, 1}) {
        return TimeRange{MediaTime{0, assetDuration.timescale}, assetDuration};
    }
    return TimeRange{start, end - start};
}

TimeRange mediaTimeRange(const MediaAsset& asset) {
    return mediaTimeRange(asset.videoAndMuxedTrackRanges(), asset.duration());
}

std::optional<TimeRange> trimmedRange(bool isVideoFile, const TimeRange& mediaRange,
                                      MediaTime assetDuration, double trimIn, double trimOut,
                                      int count) {
    if (!isVideoFile) {
        return std::nullopt;  // streams are never trimmed
    }
    TimeRange range = mediaRange;
    // For example, a 0 to 60 s range with trimIn 5 and trimOut -10 becomes a 45 s range from 5 s
    // to 50 s.
    if (trimIn > 0) {
        const MediaTime t =
            MediaTime::fromSeconds(trimIn, std::max(range.start.timescale, kMinimumTrimTimescale));
        range.start = range.start + t;
        range.duration = range.duration - t;
    }
    if (trimOut < 0) {
        const MediaTime t =
            MediaTime::fromSeconds(trimOut, std::max(range.end().timescale, kMinimumTrimTimescale));
        range.duration = range.duration + t;
    }
    if (range.duration <= MediaTime{0, 1}) {
        range.duration = MediaTime{0, range.duration.timescale};
    }
    if (range.start == MediaTime{0, 1} && range.end() == assetDuration && count == 1) {
        return std::nullopt;
    }
    return range;
}

int videoOrientation(const std::optional<AffineTransform>& transform) {
    if (!transform) {
        return 1;
    }
    const double degrees = std::atan2(transform->b, transform->a) * 180.0 / std::numbers::pi;
    if (!std::isfinite(degrees)) {
        return 1;
    }
    const long angle = std::lround(degrees);
    // Only exact quarter turns after rounding match here, so 89.6° gives 6 and 45° gives 1.
    switch (angle) {
        case -90:
            return 8;
        case 180:
            return 3;
        case 90:
            return 6;
        default:
            return 1;
    }
}

}  // namespace tolvane::model
