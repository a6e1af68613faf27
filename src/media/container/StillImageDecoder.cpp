#include "media/container/StillImageDecoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "base/Log.h"

namespace tolvane::media {
namespace {

// The size to decode at: the file's own size, shrunk (aspect kept) to fit the limits.
QSize boundedSize(QSize size, const StillImageLimits& limits) {
    if (!size.isValid() || size.isEmpty()) {
        return size;
    }
    const double w = size.width();
    const double h = size.height();
    double scale = 1.0;
    scale = std::min(scale, std::sqrt(static_cast<double>(limits.maxPixels) / (w * h)));
    scale = std::min(scale, limits.maxSide / w);
    scale = std::min(scale, limits.maxSide / h);
    if (scale >= 1.0) {
        return size;
    }
    return QSize(std::max(1, static_cast<int>(std::floor(w * scale))),
                 std::max(1, static_cast<int>(std::floor(h * scale))));
}

// Qt guards every picture it decodes with one process-wide allocation limit, whose default
// changes between versions (128 MB in Qt 6.4) and lies far below the budget of the bounds.
// Only ever raised, and only here, before any read that relies on it.
void allowDecodeBudget(const StillImageLimits& limits) {
    static std::mutex mutex;
    const std::int64_t megabytes = (limits.decodeBudgetBytes() + (1 << 20) - 1) >> 20;
    const int wanted = static_cast<int>(std::min<std::int64_t>(megabytes, 1 << 20));
    std::lock_guard lock(mutex);
    const int current = QImageReader::allocationLimit();
    if (current != 0 && current < wanted) {
        QImageReader::setAllocationLimit(wanted);
    }
}

}  // namespace

std::shared_ptr<const image::PixelBuffer> decodeStillImage(const std::filesystem::path& file,
                                                           const StillImageLimits& limits) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    QFile device;
    if (!device.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    // JPEG decodes straight at the smaller size; other formats decode whole and are scaled
    // after, which the reader's allocation limit keeps within the decode budget.
    allowDecodeBudget(limits);
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid()) {
        const QSize bounded = boundedSize(size, limits);
        if (bounded != size) {
            reader.setScaledSize(bounded);
        }
    }
    QImage decoded = reader.read();
    if (decoded.isNull()) {
        return nullptr;
    }
    // A format that reports no size up front is checked after decoding; Qt's allocation limit
    // has already refused the truly huge ones.
    const QSize after = boundedSize(decoded.size(), limits);
    if (after != decoded.size()) {
        decoded = decoded.scaled(after, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // The working space is sRGB: the values of a picture with another embedded profile
    // (Display P3, Adobe RGB) mean other colours and would look dull taken as sRGB. Converted
    // before the reduction to 8 bits so that 16-bit pictures keep their precision.
    if (const QColorSpace space = decoded.colorSpace();
        space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        decoded.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    }
    const bool opaque = !decoded.hasAlphaChannel();
    // In place for every format the readers deliver in quantity, so that no second full-size
    // copy is made.
    QImage rgba = std::move(decoded);
    rgba.convertTo(QImage::Format_RGBA8888_Premultiplied);
    if (rgba.format() != QImage::Format_RGBA8888_Premultiplied) {
        return nullptr;
    }
    std::shared_ptr<image::PixelBuffer> pixels;
    try {
        pixels =
            image::PixelBuffer::make(rgba.width(), rgba.height(), image::PixelFormat::rgba8, true);
    } catch (const std::bad_alloc&) {
        base::logError(base::Topic::mediaContainer,
                       "Unable to allocate pixel buffer for prerendering CIImage, falling back "
                       "to standard CIImage initialization");
        return nullptr;
    }
    pixels->opaque = opaque;
    const std::size_t rowBytes = static_cast<std::size_t>(rgba.width()) * 4;
    for (int y = 0; y < rgba.height(); ++y) {
        std::memcpy(pixels->bytes.data() + static_cast<std::size_t>(y) * pixels->bytesPerRow,
                    rgba.constScanLine(y), rowBytes);
    }
    return pixels;
}

}  // namespace tolvane::media
