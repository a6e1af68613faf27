/*
 * Answers a display loop's questions about one item: the host time becomes item time through the
 * item's timebase, and pictures come from its decoding pipeline. The pts of the last picture
 * handed out is kept so that the same picture is not reported as new again.
 */
#include "media/player/VideoOutput.h"

#include <cmath>

#include "media/player/ItemPipeline.h"
#include "media/player/PlayerItem.h"

namespace tolvane::media {

double VideoOutput::itemTimeForHostTime(double hostTime) const {
    const auto item = item_.lock();
    if (!item || !item->isCurrent_) {
        return std::nan("");
    }
    return item->timebase_.timeAt(hostTime);
}

// Only looks: lastPts_ changes in copyFrameForItemTime alone, so asking twice gives the same
// answer.
bool VideoOutput::hasNewFrameForItemTime(double itemTime) {
    const auto item = item_.lock();
    if (!item || !item->pipeline_ || std::isnan(itemTime)) {
        return false;
    }
    const auto frame = item->pipeline_->frameAt(itemTime);
    if (!frame) {
        return false;
    }
    // A seek that lands on the picture already handed out gives nothing new to show.
    return !lastPts_ || *lastPts_ != frame->pts;
}

std::optional<DecodedFrame> VideoOutput::copyFrameForItemTime(double itemTime) {
    const auto item = item_.lock();
    if (!item || !item->pipeline_ || std::isnan(itemTime)) {
        return std::nullopt;
    }
    auto frame = item->pipeline_->frameAt(itemTime);
    // When no picture is found, the remembered pts stays as it was.
    if (frame) {
        lastPts_ = frame->pts;
    }
    return frame;
}

}  // namespace tolvane::media
