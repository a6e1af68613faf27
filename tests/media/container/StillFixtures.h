#pragma once

#include <QImage>
#include <filesystem>
#include <memory>
#include <string>

#include "image/PixelBuffer.h"
#include "media/container/StillImageDecoder.h"

namespace tolvane::media::testing {

// The bytes of `image` written in an image file format ("PNG", "JPEG").
std::string encoded(const QImage& image, const char* format);

struct Rgba8 {
    int r, g, b, a;
};
// A pixel of an RGBA8 buffer, top row first.
Rgba8 pixel(const image::PixelBuffer& p, int x, int y);

// The one buffer of a decoded, pre-rendered picture; nullptr when it was not decoded.
std::shared_ptr<const image::PixelBuffer> decodedPixels(const std::filesystem::path& file,
                                                        const StillImageLimits& limits = {});

}  // namespace tolvane::media::testing
