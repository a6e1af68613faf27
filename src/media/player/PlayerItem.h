#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/player/MediaInfo.h"
#include "media/player/MediaTypes.h"
#include "media/player/Timebase.h"

namespace tolvane::media {

class ItemPipeline;
class MediaProbe;
class QueuePlayer;
class VideoOutput;

// One entry of a player's queue: a local file or a stream URL, with the range of it to play.
// An item belongs to at most one player at a time. Main thread.
class PlayerItem : public std::enable_shared_from_this<PlayerItem> {
  public:
    static std::shared_ptr<PlayerItem> file(std::string path, TimeRange range = {});
    static std::shared_ptr<PlayerItem> stream(std::string url);

    const ItemSource& source() const { return source_; }
    const TimeRange& timeRange() const { return range_; }

    ItemStatus status() const { return status_; }
    const std::string& error() const { return error_; }
    // Set once the item's medium keeps losing pictures to damaged data while it plays on, or its
    // data ended well before its stated length: why.
    const std::optional<std::string>& keepsLosingPictures() const { return losingPictures_; }
    // Seconds of the trimmed range; kUnknownDuration until the medium was opened,
    // kIndefiniteDuration for a live stream.
    double duration() const { return duration_; }
    // Image orientation of the video (1 up, 3 down, 6 right, 8 left).
    int orientation() const { return info_ ? info_->orientation : 1; }
    bool extendedDynamicRange() const { return info_ && info_->extendedDynamicRange; }
    const std::optional<MediaInfo>& info() const { return info_; }
    // Decoded pictures the open item has queued; 0 while it is not open.
    std::size_t queuedPictures() const;

    void addOutput(std::shared_ptr<VideoOutput> output);
    const std::vector<std::shared_ptr<VideoOutput>>& outputs() const { return outputs_; }

    // Values the owner attaches to the item (which medium and slide it plays, observers).
    std::any tag;

  private:
    friend class QueuePlayer;
    friend class VideoOutput;
    PlayerItem(ItemSource source, TimeRange range);
    void applyInfo(const MediaInfo& info);

    ItemSource source_;
    TimeRange range_;
    ItemStatus status_ = ItemStatus::unknown;
    std::string error_;
    std::optional<std::string> losingPictures_;
    double duration_ = kUnknownDuration;
    std::optional<MediaInfo> info_;
    std::vector<std::shared_ptr<VideoOutput>> outputs_;

    // Set while queued in a player.
    QueuePlayer* player_ = nullptr;
    bool isCurrent_ = false;
    Timebase timebase_;
    std::shared_ptr<ItemPipeline> pipeline_;
    // Set while the item waits further down the queue and its length is not known yet.
    std::shared_ptr<MediaProbe> probe_;
};

}  // namespace tolvane::media
