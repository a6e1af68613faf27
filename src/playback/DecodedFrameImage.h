#pragma once

#include <optional>

#include "image/Image.h"
#include "media/player/DecodedFrame.h"

struct SwsContext;

namespace tolvane::playback {

// Turns decoded video pictures into image recipes. Layouts the image layer takes as planes
// (8- and 10-bit 4:2:0, NV12, RGBA, BGRA) keep the decoder's layout, so the colour conversion
// happens on the GPU; every other layout is converted here to RGBA, with 16 bits per channel
// when the source has more than 8. One converter serves one stream of pictures: it keeps its
// scaler while the pictures keep their size and layout. Main thread.
class DecodedFrameImage {
  public:
    DecodedFrameImage() = default;
    ~DecodedFrameImage();
    DecodedFrameImage(const DecodedFrameImage&) = delete;
    DecodedFrameImage& operator=(const DecodedFrameImage&) = delete;

    // None when the picture is malformed or its layout cannot be converted.
    std::optional<image::Image> imageOf(const media::DecodedFrame& frame);

  private:
    std::optional<image::Image> converted(const media::DecodedFrame& frame);

    SwsContext* scaler_ = nullptr;
};

}  // namespace tolvane::playback
