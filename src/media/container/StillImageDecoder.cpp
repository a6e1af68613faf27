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

namespace {

struct UprightPicture {
    QImage rgba;  // premultiplied RGBA8
    bool opaque = false;
};

// The picture upright, within the limits, in sRGB; a null image when the file is no picture
// that can be decoded.
UprightPicture decodeUpright(const std::filesystem::path& file, const StillImageLimits& limits) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return {};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {};
    }
    QFile device;
    if (!device.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    // JPEG and PNG decode straight at the smaller size; other formats decode whole and are
    // scaled after, which the reader's allocation limit keeps within the decode budget.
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
        return {};
    }
    // A format that reports no size up front is checked after decoding; the reader's
    // allocation limit has already refused the truly huge ones.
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
    decoded.convertTo(QImage::Format_RGBA8888_Premultiplied);
    if (decoded.format() != QImage::Format_RGBA8888_Premultiplied) {
        return {};
    }
    return {std::move(decoded), opaque};
}

void copyRows(const QImage& from, int firstRow, image::PixelBuffer& to) {
    const std::size_t rowBytes = static_cast<std::size_t>(from.width()) * 4;
    for (int y = 0; y < to.height; ++y) {
        std::memcpy(to.bytes.data() + static_cast<std::size_t>(y) * to.bytesPerRow,
                    from.constScanLine(firstRow + y), rowBytes);
    }
}

std::shared_ptr<ImageMedia> inBands(const QImage& picture, bool opaque, std::size_t bandBytes) {
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width()) * 4;
    const int rowsPerBand =
        static_cast<int>(std::clamp<std::size_t>(bandBytes / rowBytes, 1, picture.height()));
    std::vector<std::shared_ptr<const image::PixelBuffer>> bands;
    try {
        for (int top = 0; top < picture.height(); top += rowsPerBand) {
            auto band = image::PixelBuffer::make(picture.width(),
                                                 std::min(rowsPerBand, picture.height() - top),
                                                 image::PixelFormat::rgba8, true);
            band->opaque = opaque;
            copyRows(picture, top, *band);
            bands.push_back(std::move(band));
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return std::make_shared<ImageMedia>(std::move(bands));
}

}  // namespace

std::shared_ptr<ImageMedia> decodeStillImage(const std::filesystem::path& file,
                                             const StillImageLimits& limits,
                                             const StillImagePrerendering& prerendering) {
    const auto [picture, opaque] = decodeUpright(file, limits);
    if (picture.isNull()) {
        return nullptr;
    }
    std::shared_ptr<image::PixelBuffer> pixels;
    try {
        pixels = prerendering.makeBuffer
                     ? prerendering.makeBuffer(picture.width(), picture.height())
                     : image::PixelBuffer::make(picture.width(), picture.height(),
                                                image::PixelFormat::rgba8, true);
    } catch (const std::bad_alloc&) {
        base::logError(base::Topic::mediaContainer,
                       "Unable to allocate pixel buffer for prerendering CIImage, falling back "
                       "to standard CIImage initialization");
        return inBands(picture, opaque, prerendering.fallbackBandBytes);
    }
    pixels->opaque = opaque;
    copyRows(picture, 0, *pixels);
    return std::make_shared<ImageMedia>(std::move(pixels));
}

}  // namespace tolvane::media
