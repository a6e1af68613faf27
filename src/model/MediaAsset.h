#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/MediaTime.h"

namespace tolvane::model {

// The 2-D transform a video track asks to be displayed with (a b / c d / tx ty).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

// An opened video medium as the show objects see it: the timing of its tracks and the
// orientation of its picture. The video engine implements it.
class MediaAsset {
  public:
    virtual ~MediaAsset() = default;

    // Time ranges of the video tracks followed by those of the muxed tracks.
    virtual std::vector<TimeRange> videoAndMuxedTrackRanges() const = 0;
    virtual MediaTime duration() const = 0;
    // The display transform of the first video track; none when there is no video track.
    virtual std::optional<AffineTransform> firstVideoTrackTransform() const = 0;
    // For log lines.
    virtual std::string description() const = 0;
    // Why the medium cannot be played at all (a file that does not open as media); none when
    // it can, or when only playing it will tell (a stream).
    virtual std::optional<std::string> unplayableReason() const { return std::nullopt; }
};

// The span the asset's video and muxed tracks cover, from the earliest start (or 0) to the
// latest end (or 0); the whole asset when no such track ends after 0.
TimeRange mediaTimeRange(const std::vector<TimeRange>& videoAndMuxedTrackRanges,
                         MediaTime assetDuration);
TimeRange mediaTimeRange(const MediaAsset& asset);

// The part of a video file a layer plays: trimIn (> 0) seconds cut from the start, trimOut
// (< 0) seconds counted back from the end; a negative result becomes an empty range. None
// when the asset is to be played as it is: any kind but a video file, or the whole asset
// played once.
std::optional<TimeRange> trimmedRange(bool isVideoFile, const TimeRange& mediaRange,
                                      MediaTime assetDuration, double trimIn, double trimOut,
                                      int count);

// Image orientation (1 up, 3 down, 6 right, 8 left) of a picture shown with the given track
// transform; 1 without a video track.
int videoOrientation(const std::optional<AffineTransform>& firstVideoTrackTransform);

}  // namespace tolvane::model
