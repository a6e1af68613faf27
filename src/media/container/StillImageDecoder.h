#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include <functional>

#include "image/PixelBuffer.h"
#include "media/container/ImageMedia.h"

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

// How a decoded picture is made resident. It is pre-rendered into one buffer of the whole
// picture; when that buffer cannot be had for lack of memory, the picture is still delivered,
// kept in bands of smaller buffers instead.
struct StillImagePrerendering {
    // Makes the one buffer; throws std::bad_alloc when there is no memory for it. Empty: an
    // ordinary premultiplied RGBA8 buffer.
    std::function<std::shared_ptr<image::PixelBuffer>(int width, int height)> makeBuffer;
    std::size_t fallbackBandBytes = std::size_t{16} << 20;
};

// Decodes a regular file into premultiplied RGBA8 pixels in sRGB (an embedded colour profile
// is converted), turned upright by the file's orientation tag. None when the file cannot be
// read or decoded. Safe on any thread.
std::shared_ptr<ImageMedia> decodeStillImage(const std::filesystem::path& file,
                                             const StillImageLimits& limits = {},
                                             const StillImagePrerendering& prerendering = {});

}  // namespace tolvane::media
