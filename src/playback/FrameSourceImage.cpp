/*
 * Produces exactly one frame for a still image, and only after setImageMedia has run; that frame
 * carries no image when the media was null. After it, there are no further frames.
 */
#include "playback/FrameSourceImage.h"

#include "media/container/ImageMedia.h"

namespace tolvane::playback {

void FrameSourceImage::setImageMedia(const std::shared_ptr<media::ImageMedia>& media) {
    ready_ = true;
    if (media) {
        image_ = media->image();
    } else {
        image_.reset();
    }
}

std::optional<Frame> FrameSourceImage::aquireNextFrame(double) {
    if (!ready_ || aquired_) {
        return std::nullopt;
    }
    aquired_ = true;
    return Frame{image_, false, false, model::LayerBlending::normal};
}

}  // namespace tolvane::playback
