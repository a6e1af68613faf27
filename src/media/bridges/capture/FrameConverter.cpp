#include "media/bridges/capture/FrameConverter.h"

#include <cstring>
#include <optional>

#include "media/bridges/FrameLimits.h"
#include "media/bridges/capture/MjpegDecoder.h"

namespace tolvane::media::capture {
namespace {

using image::YuvFrame;
using image::YuvPlane;

std::size_t half(int v) {
    return static_cast<std::size_t>((v + 1) / 2);
}

// Bytes a stream of this format needs per buffer, and the smallest line it may claim; none for
// compressed formats.
struct Layout {
    std::size_t minLine;
    std::size_t needed;
};

std::optional<Layout> layoutOf(const StreamFormat& f) {
    const auto w = static_cast<std::size_t>(f.width);
    const auto h = static_cast<std::size_t>(f.height);
    const std::size_t line = f.bytesPerLine;
    switch (f.pixelFormat) {
        case kYUYV:
        case kUYVY:
            return Layout{half(f.width) * 4, line * (h - 1) + half(f.width) * 4};
        case kNV12:
            return Layout{w, line * h + line * (half(f.height) - 1) + half(f.width) * 2};
        case kYU12:
            // Chroma lines are half the luma line.
            return Layout{w + (w & 1),
                          line * h + (line / 2) * (half(f.height) * 2 - 1) + half(f.width)};
        case kBGR4:
        case kXR24:
            return Layout{w * 4, line * (h - 1) + w * 4};
        case kRGB3:
            return Layout{w * 3, line * (h - 1) + w * 3};
        default:
            return std::nullopt;
    }
}

std::shared_ptr<YuvFrame> planar420(const StreamFormat& f) {
    auto out = std::make_shared<YuvFrame>();
    out->width = f.width;
    out->height = f.height;
    out->layout = image::YuvLayout::planar420_8;
    out->matrix = f.matrix;
    out->range = f.range;
    out->planes.resize(3);
    out->planes[0].bytesPerRow = static_cast<std::size_t>(f.width);
    out->planes[0].bytes.resize(out->planes[0].bytesPerRow * static_cast<std::size_t>(f.height));
    for (int p = 1; p < 3; ++p) {
        out->planes[p].bytesPerRow = half(f.width);
        out->planes[p].bytes.resize(half(f.width) * half(f.height));
    }
    return out;
}

// Packed 4:2:2 to planar 4:2:0: luma as it is, chroma of each pair of lines averaged. yOff is
// the offset of the first luma sample in a four-byte group (0 for YUYV, 1 for UYVY).
std::shared_ptr<const YuvFrame> fromPacked422(const StreamFormat& f, const std::uint8_t* src,
                                              int yOff) {
    auto out = planar420(f);
    const int uOff = yOff == 0 ? 1 : 0;
    const int vOff = uOff + 2;
    const int pairs = f.width / 2;
    const bool oddWidth = f.width & 1;
    std::uint8_t* yPlane = out->planes[0].bytes.data();
    std::uint8_t* uPlane = out->planes[1].bytes.data();
    std::uint8_t* vPlane = out->planes[2].bytes.data();
    const std::size_t cw = half(f.width);
    for (int y = 0; y < f.height; y += 2) {
        const std::uint8_t* r0 = src + static_cast<std::size_t>(y) * f.bytesPerLine;
        const std::uint8_t* r1 = y + 1 < f.height ? r0 + f.bytesPerLine : r0;
        std::uint8_t* y0 = yPlane + static_cast<std::size_t>(y) * f.width;
        std::uint8_t* y1 = y + 1 < f.height ? y0 + f.width : nullptr;
        std::uint8_t* u = uPlane + static_cast<std::size_t>(y / 2) * cw;
        std::uint8_t* v = vPlane + static_cast<std::size_t>(y / 2) * cw;
        for (int i = 0; i < pairs; ++i) {
            const std::uint8_t* a = r0 + i * 4;
            const std::uint8_t* b = r1 + i * 4;
            y0[2 * i] = a[yOff];
            y0[2 * i + 1] = a[yOff + 2];
            u[i] = static_cast<std::uint8_t>((a[uOff] + b[uOff] + 1) >> 1);
            v[i] = static_cast<std::uint8_t>((a[vOff] + b[vOff] + 1) >> 1);
        }
        if (y1) {
            for (int i = 0; i < pairs; ++i) {
                y1[2 * i] = r1[i * 4 + yOff];
                y1[2 * i + 1] = r1[i * 4 + yOff + 2];
            }
        }
        if (oddWidth) {
            const std::uint8_t* a = r0 + pairs * 4;
            const std::uint8_t* b = r1 + pairs * 4;
            y0[2 * pairs] = a[yOff];
            if (y1)
                y1[2 * pairs] = b[yOff];
            u[pairs] = static_cast<std::uint8_t>((a[uOff] + b[uOff] + 1) >> 1);
            v[pairs] = static_cast<std::uint8_t>((a[vOff] + b[vOff] + 1) >> 1);
        }
    }
    return out;
}

void copyRows(const std::uint8_t* src, std::size_t srcLine, std::size_t rowBytes, int rows,
              YuvPlane& dst) {
    dst.bytesPerRow = rowBytes;
    dst.bytes.resize(rowBytes * static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r)
        std::memcpy(dst.bytes.data() + static_cast<std::size_t>(r) * rowBytes,
                    src + static_cast<std::size_t>(r) * srcLine, rowBytes);
}

std::shared_ptr<const YuvFrame> fromNv12(const StreamFormat& f, const std::uint8_t* src) {
    auto out = std::make_shared<YuvFrame>();
    out->width = f.width;
    out->height = f.height;
    out->layout = image::YuvLayout::nv12;
    out->matrix = f.matrix;
    out->range = f.range;
    out->planes.resize(2);
    copyRows(src, f.bytesPerLine, static_cast<std::size_t>(f.width), f.height, out->planes[0]);
    copyRows(src + f.bytesPerLine * static_cast<std::size_t>(f.height), f.bytesPerLine,
             half(f.width) * 2, static_cast<int>(half(f.height)), out->planes[1]);
    return out;
}

std::shared_ptr<const YuvFrame> fromI420(const StreamFormat& f, const std::uint8_t* src) {
    auto out = std::make_shared<YuvFrame>();
    out->width = f.width;
    out->height = f.height;
    out->layout = image::YuvLayout::planar420_8;
    out->matrix = f.matrix;
    out->range = f.range;
    out->planes.resize(3);
    const std::size_t ch = half(f.height);
    const std::size_t cLine = f.bytesPerLine / 2;
    copyRows(src, f.bytesPerLine, static_cast<std::size_t>(f.width), f.height, out->planes[0]);
    const std::uint8_t* u = src + f.bytesPerLine * static_cast<std::size_t>(f.height);
    copyRows(u, cLine, half(f.width), static_cast<int>(ch), out->planes[1]);
    copyRows(u + cLine * ch, cLine, half(f.width), static_cast<int>(ch), out->planes[2]);
    return out;
}

std::shared_ptr<const image::PixelBuffer> fromRgb(const StreamFormat& f, const std::uint8_t* src) {
    auto out = image::PixelBuffer::make(f.width, f.height, image::PixelFormat::bgra8, true);
    out->opaque = true;
    for (int y = 0; y < f.height; ++y) {
        const std::uint8_t* in = src + static_cast<std::size_t>(y) * f.bytesPerLine;
        std::uint8_t* row = out->bytes.data() + static_cast<std::size_t>(y) * out->bytesPerRow;
        if (f.pixelFormat == kRGB3) {
            for (int x = 0; x < f.width; ++x) {
                row[x * 4 + 0] = in[x * 3 + 2];
                row[x * 4 + 1] = in[x * 3 + 1];
                row[x * 4 + 2] = in[x * 3 + 0];
                row[x * 4 + 3] = 255;
            }
        } else {
            for (int x = 0; x < f.width; ++x) {
                row[x * 4 + 0] = in[x * 4 + 0];
                row[x * 4 + 1] = in[x * 4 + 1];
                row[x * 4 + 2] = in[x * 4 + 2];
                row[x * 4 + 3] = 255;  // the fourth byte of these formats is padding
            }
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> FrameConverter::formatProblem(const StreamFormat& f) {
    if (!bridges::plausibleFrameSize(f.width, f.height))
        return "implausible size " + std::to_string(f.width) + "x" + std::to_string(f.height);
    if (f.pixelFormat == kMJPG)
        return std::nullopt;
    auto layout = layoutOf(f);
    if (!layout)
        return "unsupported pixel format " + std::to_string(f.pixelFormat);
    if (f.bytesPerLine < layout->minLine || f.bytesPerLine > layout->minLine * 4 + 4096)
        return "line of " + std::to_string(f.bytesPerLine) + " bytes for a width of " +
               std::to_string(f.width);
    return std::nullopt;
}

FrameConverter::FrameConverter(const StreamFormat& format) : format_(format) {
    if (format.pixelFormat == kMJPG)
        mjpeg_ = std::make_unique<MjpegDecoder>();
}

FrameConverter::~FrameConverter() = default;

CapturedPicture FrameConverter::convert(const RawBuffer& buffer, std::string& problem) {
    if (auto p = formatProblem(format_)) {
        problem = *p;
        return {};
    }
    if (!buffer.data) {
        problem = "buffer without data";
        return {};
    }
    if (mjpeg_) {
        CapturedPicture out;
        out.pixels =
            mjpeg_->decode(buffer.data, buffer.bytesUsed, format_.width, format_.height, problem);
        return out;
    }
    const Layout layout = *layoutOf(format_);
    if (buffer.bytesUsed < layout.needed) {
        problem = "buffer of " + std::to_string(buffer.bytesUsed) + " bytes where " +
                  std::to_string(layout.needed) + " are needed";
        return {};
    }
    CapturedPicture out;
    switch (format_.pixelFormat) {
        case kYUYV:
            out.yuv = fromPacked422(format_, buffer.data, 0);
            break;
        case kUYVY:
            out.yuv = fromPacked422(format_, buffer.data, 1);
            break;
        case kNV12:
            out.yuv = fromNv12(format_, buffer.data);
            break;
        case kYU12:
            out.yuv = fromI420(format_, buffer.data);
            break;
        default:
            out.pixels = fromRgb(format_, buffer.data);
            break;
    }
    return out;
}

}  // namespace tolvane::media::capture
