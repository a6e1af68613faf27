/*
 * Wraps the composited show in the output's processing: each refresh composites a frame, remembers
 * it as the raw frame, and passes it through a processor that is made on first use, with settings
 * cached until the canvas's player info changes.
 */
#include "playback/FrameSourcePlayer.h"

#include "playback/ContentCanvas.h"

namespace tolvane::playback {

FrameProcessor& FrameSourcePlayer::processor() {
    if (!processor_) {
        processor_.emplace();
    }
    return *processor_;
}

CanvasInfo FrameSourcePlayer::outputRect() const {
    CanvasInfo content = canvasInfo();
    content.rect = contentRect(canvasInfo().rect, canvasInfo().playerInfo);
    return content;
}

void FrameSourcePlayer::setCanvasInfo(const CanvasInfo& canvas) {
    // The cached settings are derived from playerInfo alone, so only a change there makes them
    // stale; a change to the rect or refresh rate keeps the cache.
    if (canvas.playerInfo != canvasInfo().playerInfo) {
        settingsCache_.reset();
    }
    FrameSourceComposition::setCanvasInfo(canvas);
}

ProcessingSettings FrameSourcePlayer::processingSettings() const {
    if (!settingsCache_) {
        settingsCache_ = outputProcessingSettings(canvasInfo().playerInfo);
    }
    return *settingsCache_;
}

std::optional<Frame> FrameSourcePlayer::aquireNextFrame(double hostTime) {
    std::optional<Frame> composited = FrameSourceComposition::aquireNextFrame(hostTime);
    std::optional<Frame> input;
    // Without a new composite, the remembered raw frame is processed again only on the very first
    // call, since needsProcessing_ starts true and is cleared after every call; later empty
    // refreshes pass no input.
    if (composited) {
        rawFrame_ = std::move(composited);
        input = rawFrame_;
    } else if (needsProcessing_) {
        input = rawFrame_;
    }
    FrameProcessor& p = processor();
    // Set before every processOutputFrame call so that rect or refresh-rate changes reach the
    // processor on the next refresh.
    p.parentRect = contentCanvasInfo().rect;
    p.measuredRefreshRate = canvasInfo().measuredRefreshRate;
    std::optional<Frame> out = p.processOutputFrame(input, processingSettings());
    needsProcessing_ = false;
    return out;
}

}  // namespace tolvane::playback
