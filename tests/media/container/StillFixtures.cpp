/*
 * Test helpers that encode a QImage to file bytes through an in-memory buffer, read one RGBA8
 * pixel from a buffer, and decode a still file to its pixel buffer.
 */
#include "media/container/StillFixtures.h"

#include <QBuffer>
#include <QByteArray>

namespace tolvane::media::testing {

std::string encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

Rgba8 pixel(const image::PixelBuffer& p, int x, int y) {
    // Rows lie bytesPerRow apart and each pixel takes four bytes, so with 256-byte rows pixel (2,
    // 1) starts at byte 256 + 8 = 264.
    const auto* q = p.bytes.data() + static_cast<std::size_t>(y) * p.bytesPerRow + x * 4;
    return {q[0], q[1], q[2], q[3]};
}

std::shared_ptr<const image::PixelBuffer> decodedPixels(const std::filesystem::path& file,
                                                        const StillImageLimits& limits) {
    const auto media = decodeStillImage(file, limits);
    return media ? media->pixels() : nullptr;
}

}  // namespace tolvane::media::testing
