/*
 * Builds and checks CPU pixel buffers. make allocates owned, zero-filled rows packed at width
 * times the format's pixel size. borrowing wraps memory held elsewhere and leaves premultiplied
 * (true) and opaque (false) at their defaults. isValid confirms that data() and size() cover every
 * row that a reader would index.
 */
#include "image/PixelBuffer.h"

namespace tolvane::image {

std::size_t bytesPerPixel(PixelFormat f) {
    switch (f) {
        case PixelFormat::bgra8:
        case PixelFormat::rgba8:
            return 4;
        case PixelFormat::rgba16:
        case PixelFormat::rgba16f:
            return 8;
    }
    // Reached only for a value outside the four named formats, which is then treated as 4 bytes
    // per pixel.
    return 4;
}

std::shared_ptr<PixelBuffer> PixelBuffer::make(int width, int height, PixelFormat format,
                                               bool premultiplied) {
    auto b = std::make_shared<PixelBuffer>();
    b->width = width;
    b->height = height;
    b->format = format;
    b->premultiplied = premultiplied;
    b->bytesPerRow = static_cast<std::size_t>(width) * bytesPerPixel(format);
    b->bytes.assign(b->bytesPerRow * static_cast<std::size_t>(height), 0);
    return b;
}

std::shared_ptr<PixelBuffer> PixelBuffer::borrowing(int width, int height, std::size_t bytesPerRow,
                                                    PixelFormat format, const std::uint8_t* data,
                                                    std::size_t size,
                                                    std::shared_ptr<const void> owner) {
    auto b = std::make_shared<PixelBuffer>();
    b->width = width;
    b->height = height;
    b->format = format;
    b->bytesPerRow = bytesPerRow;
    b->borrowed = data;
    // A null pointer records a size of 0, so size() never claims bytes that data() does not point
    // to.
    b->borrowedSize = data ? size : 0;
    b->borrowedOwner = std::move(owner);
    return b;
}

bool PixelBuffer::isValid() const {
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768) {
        return false;
    }
    std::size_t row = static_cast<std::size_t>(width) * bytesPerPixel(format);
    if (bytesPerRow < row || bytesPerRow % bytesPerPixel(format) != 0) {
        return false;
    }
    // The last row needs only its own pixels, not a full stride: width 10 in rgba8 with
    // bytesPerRow 48 and height 3 needs 48 * 2 + 40 = 136 bytes.
    return size() >= bytesPerRow * static_cast<std::size_t>(height - 1) + row;
}

}  // namespace tolvane::image
