#include "playback/DecodedFrameImage.h"

#include "image/VideoFrame.h"
#include "media/player/RenderablePlanes.h"

namespace tolvane::playback {
namespace {

// Beyond the sizes the image layer accepts; a picture this large is malformed.
constexpr int kLargestSide = 32768;

}  // namespace

std::optional<image::Image> DecodedFrameImage::imageOf(const media::DecodedFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0 || frame.width > kLargestSide ||
        frame.height > kLargestSide || frame.planeCount < 0 || frame.planeCount > 4) {
        return std::nullopt;
    }
    const auto planes = media::renderablePlanesOf(frame);
    if (!planes || !planes->isValid()) {
        return std::nullopt;
    }
    return image::Image::fromVideoFrame(planes);
}

}  // namespace tolvane::playback
