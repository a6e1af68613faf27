#pragma once

#include <memory>

#include "image/PixelBuffer.h"
#include "image/VideoFrame.h"

namespace tolvane::media::capture {

// One captured picture ready to upload: a YUV video frame when the device delivers YUV, packed
// BGRA otherwise. Exactly one of the two is set.
struct CapturedPicture {
    std::shared_ptr<const image::VideoFrame> yuv;
    std::shared_ptr<const image::PixelBuffer> pixels;

    int width() const { return yuv ? yuv->width : pixels ? pixels->width : 0; }
    int height() const { return yuv ? yuv->height : pixels ? pixels->height : 0; }
    explicit operator bool() const { return yuv || pixels; }
};

}  // namespace tolvane::media::capture
