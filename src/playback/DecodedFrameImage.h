#pragma once

#include <optional>

#include "image/Image.h"
#include "media/player/DecodedFrame.h"

struct SwsContext;

namespace tolvane::playback {

// Turns decoded video pictures into image recipes. The recipe reads the decoder's planes where
// they are (it holds the decoder's buffers, which live while the recipe or a frame made from it
// does), and the renderer converts them per pixel: any chroma subsampling, 8 to 16 bits,
// interleaved, packed 4:2:2 or planar, alpha, RGB. Only bit-packed (RGB565, ...), float and
// Bayer layouts are converted here, to RGBA with 16 bits per channel when the source has more
// than 8; palette pictures are not taken. One converter serves
// one stream of pictures: it keeps its scaler while the pictures keep their size and layout.
// Main thread.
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
