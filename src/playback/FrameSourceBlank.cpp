/*
 * Hands out a black frame on the first acquisition and nothing after that, so later refreshes
 * report no change; the shared instance is created as though it had already emitted its frame.
 */
#include "playback/FrameSourceBlank.h"

namespace tolvane::playback {

const std::shared_ptr<FrameSourceBlank>& FrameSourceBlank::shared() {
    static const std::shared_ptr<FrameSourceBlank> blank = [] {
        auto b = std::make_shared<FrameSourceBlank>();
        b->emittedFirstFrame_ = true;
        b->stallingDelay = 0;
        return b;
    }();
    return blank;
}

std::optional<Frame> FrameSourceBlank::aquireNextFrame(double) {
    if (emittedFirstFrame_) {
        return std::nullopt;
    }
    emittedFirstFrame_ = true;
    return Frame::black();
}

}  // namespace tolvane::playback
