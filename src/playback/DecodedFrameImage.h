#pragma once

#include <optional>

#include "image/Image.h"
#include "media/player/DecodedFrame.h"

namespace tolvane::playback {

// Turns decoded video pictures into image recipes. The recipe reads the decoder's planes where
// they are (it holds the decoder's buffers, which live while the recipe or a frame made from it
// does), and the renderer converts them per pixel: any chroma subsampling, 8 to 16 bits,
// interleaved, packed 4:2:2 or planar, alpha, RGB. The player's decoder hands out only such
// pictures: it converts the others on its own thread. Main thread.
class DecodedFrameImage {
  public:
    // None when the picture is malformed or in a layout the renderers cannot read.
    std::optional<image::Image> imageOf(const media::DecodedFrame& frame);
};

}  // namespace tolvane::playback
