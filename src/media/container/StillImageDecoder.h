#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "image/PixelBuffer.h"

namespace tolvane::media {

// Bounds of a decoded still image: a larger picture is scaled down to them. JPEG scales while
// it decodes; other formats decode at full size first, which may take at most what decoding a
// picture of `maxPixels` at the widest pixel the readers deliver (16-bit RGBA, 8 bytes) takes;
// a picture that needs more memory than that is refused.
struct StillImageLimits {
    std::int64_t maxPixels = 8192LL * 8192LL;
    int maxSide = 16384;

    static constexpr std::int64_t kWidestDecodedPixelBytes = 8;
    std::int64_t decodeBudgetBytes() const { return maxPixels * kWidestDecodedPixelBytes; }
};

// Decodes a regular file into premultiplied RGBA8 pixels in sRGB (an embedded colour profile
// is converted), top row first, turned upright by the file's orientation tag. None when the file
// cannot be read or decoded. Safe on any thread.
std::shared_ptr<const image::PixelBuffer> decodeStillImage(const std::filesystem::path& file,
                                                           const StillImageLimits& limits = {});

}  // namespace tolvane::media
