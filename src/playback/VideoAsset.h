#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "media/player/MediaInfo.h"
#include "media/player/MediaTypes.h"
#include "model/MediaAsset.h"
#include "model/MediaServices.h"

namespace tolvane::playback {

// A video file or stream as the show objects see it. A local file is opened once, on the first
// question about its timing, to learn its duration and orientation; a stream is never opened
// here (its player item finds out when it plays). A composition is a range of a file's asset.
class VideoAsset : public model::MediaAsset {
  public:
    VideoAsset(model::MediaURL url, media::OpenLimits limits);
    // `range` of `source`, a file's asset.
    VideoAsset(std::shared_ptr<const VideoAsset> source, model::TimeRange range);

    const model::MediaURL& url() const { return url_; }
    // The part of the file that is played; none for the whole medium.
    const std::optional<model::TimeRange>& range() const { return range_; }
    bool isStream() const { return !url_.isFileURL(); }
    // Seconds played: the range's, the file's, or +infinity for a stream; NaN when the file
    // cannot be opened.
    double durationSeconds() const;

    std::vector<model::TimeRange> videoAndMuxedTrackRanges() const override;
    model::MediaTime duration() const override;
    std::optional<model::AffineTransform> firstVideoTrackTransform() const override;
    std::string description() const override;
    std::optional<std::string> unplayableReason() const override;

  private:
    const std::optional<media::MediaInfo>& info() const;

    model::MediaURL url_;
    media::OpenLimits limits_;
    std::shared_ptr<const VideoAsset> source_;
    std::optional<model::TimeRange> range_;
    mutable std::once_flag probed_;
    mutable std::optional<media::MediaInfo> info_;
    mutable std::optional<std::string> openFailure_;  // why a file did not open
};

}  // namespace tolvane::playback
