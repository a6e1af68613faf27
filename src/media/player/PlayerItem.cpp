/*
 * Builds queue items and records what is learned about their media. Items are always created
 * through the factories and held by shared_ptr, which weak_from_this in addOutput requires.
 */
#include "media/player/PlayerItem.h"

#include <algorithm>

#include "media/player/ItemPipeline.h"
#include "media/player/VideoOutput.h"

namespace tolvane::media {

PlayerItem::PlayerItem(ItemSource source, TimeRange range)
    : source_(std::move(source)), range_(range) {}

std::shared_ptr<PlayerItem> PlayerItem::file(std::string path, TimeRange range) {
    return std::shared_ptr<PlayerItem>(
        new PlayerItem(ItemSource{ItemSource::Kind::file, std::move(path)}, range));
}

std::shared_ptr<PlayerItem> PlayerItem::stream(std::string url) {
    return std::shared_ptr<PlayerItem>(
        new PlayerItem(ItemSource{ItemSource::Kind::stream, std::move(url)}, TimeRange{}));
}

// The output keeps only a weak reference back, because the item already owns the output through
// outputs_.
void PlayerItem::addOutput(std::shared_ptr<VideoOutput> output) {
    output->item_ = weak_from_this();
    outputs_.push_back(std::move(output));
}

void PlayerItem::applyInfo(const MediaInfo& info) {
    info_ = info;
    // The duration is the medium's length after the range start, capped by the range's own
    // duration. For a 60 s medium, a start of 10 and a duration of 30 give 30; a start of 70 gives
    // 0.
    double duration = std::max(0.0, info.duration - range_.start);
    if (range_.duration) {
        duration = std::min(duration, std::max(0.0, *range_.duration));
    }
    duration_ = duration;
    timebase_.duration = duration;
    status_ = ItemStatus::readyToPlay;
}

std::size_t PlayerItem::queuedPictures() const {
    return pipeline_ ? pipeline_->queuedPictures() : 0;
}

}  // namespace tolvane::media
