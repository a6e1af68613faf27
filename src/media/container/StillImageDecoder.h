#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "image/PixelBuffer.h"

namespace tolvane::media {

// Bounds of a decoded still image: a larger picture is scaled down while it is decoded, so
// its full size is never allocated.
struct StillImageLimits {
    std::int64_t maxPixels = 8192LL * 8192LL;
    int maxSide = 16384;
};

// Decodes a regular file into premultiplied RGBA8 pixels, top row first, turned upright by the
// file's orientation tag. None when the file cannot be read or decoded. Safe on any thread.
std::shared_ptr<const image::PixelBuffer> decodeStillImage(const std::filesystem::path& file,
                                                           const StillImageLimits& limits = {});

}  // namespace tolvane::media
