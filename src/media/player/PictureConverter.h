#pragma once

#include <optional>

#include "media/player/DecodedFrame.h"

struct SwsContext;

namespace tolvane::media {

// Converts pictures whose layout the renderers cannot read per pixel (bit-packed such as
// RGB565, float, Bayer, XYZ) to packed RGB: 8 bits a channel, or 16 when the source has more
// than 8; with alpha only when the source has it. The decoder does this on its own thread, so
// the pictures handed to the main thread are always read as they are. One converter serves one
// stream of pictures: it keeps its scaler while they keep their size and layout.
class PictureConverter {
  public:
    PictureConverter() = default;
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // None when the picture is malformed or its layout cannot be converted (palette, hardware
    // or unknown layouts).
    std::optional<DecodedFrame> converted(const DecodedFrame& frame);

  private:
    SwsContext* scaler_ = nullptr;
};

}  // namespace tolvane::media
