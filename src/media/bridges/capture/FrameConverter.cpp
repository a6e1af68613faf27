/*
 * Converts the raw buffers of one stream format into pictures. Packed 4:2:2 is repacked into
 * planar 4:2:0, NV12 and YU12 are copied in one piece and described where they lie, 24- and 32-bit
 * RGB become opaque BGRA, and MJPG goes to a decoder. formatProblem checks the size, the pixel
 * format and the line length. convert repeats that check for every buffer and compares the
 * buffer's used bytes with the size layoutOf requires before reading anything. Y'CbCr pictures
 * live in storage from a small pool that is reused once no frame holds it.
 */
#include "media/bridges/capture/FrameConverter.h"

#include <atomic>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <optional>

#include "media/bridges/FrameLimits.h"
#include "media/bridges/capture/MjpegDecoder.h"

namespace tolvane::media::capture {
namespace {

using image::VideoFrame;
using image::VideoPlane;

// Rounds up, so an odd last column or line still gets a chroma sample: half(5) is 3 and half(4) is
// 2.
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

// Describes memory without copying it; stride is in bytes.
VideoPlane plane(const std::uint8_t* data, std::size_t stride, std::size_t width,
                 std::size_t height, int channels = 1) {
    VideoPlane p;
    p.data = data;
    p.stride = static_cast<std::ptrdiff_t>(stride);
    p.width = static_cast<int>(width);
    p.height = static_cast<int>(height);
    p.channels = channels;
    return p;
}

// An 8-bit Y'CbCr frame with chroma halved both ways, over storage that it keeps alive.
std::shared_ptr<VideoFrame> frame420(const StreamFormat& f, std::shared_ptr<const void> storage) {
    // Planes, planeCount and components are left to the caller.
    auto out = std::make_shared<VideoFrame>();
    out->width = f.width;
    out->height = f.height;
    out->model = image::VideoColourModel::ycbcr;
    out->matrix = f.matrix;
    out->range = f.range;
    out->chromaShiftX = 1;
    out->chromaShiftY = 1;
    out->storage = std::move(storage);
    return out;
}

// Packed 4:2:2 into planar 4:2:0: luma as it is, chroma of each pair of lines averaged. yOff is
// the offset of the first luma sample in a four-byte group (0 for YUYV, 1 for UYVY).
void fromPacked422(const StreamFormat& f, const std::uint8_t* src, int yOff, std::uint8_t* yPlane,
                   std::uint8_t* uPlane, std::uint8_t* vPlane) {
    // YUYV (yOff 0) puts U at byte 1 and V at byte 3; UYVY (yOff 1) puts U at byte 0 and V at byte
    // 2.
    const int uOff = yOff == 0 ? 1 : 0;
    const int vOff = uOff + 2;
    // For an odd width the line still holds half(width) groups (minLine), and only the first luma
    // of the last group is used.
    const int pairs = f.width / 2;
    const bool oddWidth = f.width & 1;
    const std::size_t cw = half(f.width);
    for (int y = 0; y < f.height; y += 2) {
        // A last line of odd height pairs with itself, so its chroma "average" is its own chroma.
        const bool second = y + 1 < f.height;
        const std::uint8_t* r0 = src + static_cast<std::size_t>(y) * f.bytesPerLine;
        const std::uint8_t* r1 = second ? r0 + f.bytesPerLine : r0;
        std::uint8_t* y0 = yPlane + static_cast<std::size_t>(y) * f.width;
        // Without a second line the first is written twice, to itself.
        std::uint8_t* y1 = second ? y0 + f.width : y0;
        std::uint8_t* u = uPlane + static_cast<std::size_t>(y / 2) * cw;
        std::uint8_t* v = vPlane + static_cast<std::size_t>(y / 2) * cw;
        int i = 0;
#if defined(__SSE2__)
        // 16 pixels of both lines at a time: luma and chroma split by 16-bit lanes, chroma
        // averaged with rounding up, exactly as the scalar tail does.
        const __m128i low = _mm_set1_epi16(0x00ff);
        auto split = [&](const std::uint8_t* p, __m128i& luma, __m128i& chroma) {
            const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            // lo keeps the even bytes of 32 input bytes and hi keeps the odd bytes. Every 16-bit
            // lane is at most 255, so packus never saturates.
            const __m128i lo = _mm_packus_epi16(_mm_and_si128(w0, low), _mm_and_si128(w1, low));
            const __m128i hi = _mm_packus_epi16(_mm_srli_epi16(w0, 8), _mm_srli_epi16(w1, 8));
            luma = yOff == 0 ? lo : hi;
            chroma = yOff == 0 ? hi : lo;
        };
        // Each step reads 32 bytes of each line (8 pairs). It only runs while 8 whole pairs
        // remain, so it never reads past pairs*4 bytes; it writes 16 luma per line and 8 U and 8
        // V.
        for (; i + 8 <= pairs; i += 8) {
            __m128i ya, ca, yb, cb;
            split(r0 + i * 4, ya, ca);
            split(r1 + i * 4, yb, cb);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + 2 * i), ya);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + 2 * i), yb);
            // _mm_avg_epu8 computes (a + b + 1) >> 1, the same rounding as the scalar lines.
            const __m128i c = _mm_avg_epu8(ca, cb);  // U V U V ...
            // Splits even bytes (U) from odd bytes (V): U fills the low 8 bytes of uv and V the
            // high 8.
            const __m128i uv = _mm_packus_epi16(_mm_and_si128(c, low), _mm_srli_epi16(c, 8));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(u + i), uv);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(v + i), _mm_srli_si128(uv, 8));
        }
#endif
        for (; i < pairs; ++i) {
            const std::uint8_t* a = r0 + i * 4;
            const std::uint8_t* b = r1 + i * 4;
            y0[2 * i] = a[yOff];
            y0[2 * i + 1] = a[yOff + 2];
            y1[2 * i] = b[yOff];
            y1[2 * i + 1] = b[yOff + 2];
            u[i] = static_cast<std::uint8_t>((a[uOff] + b[uOff] + 1) >> 1);
            v[i] = static_cast<std::uint8_t>((a[vOff] + b[vOff] + 1) >> 1);
        }
        if (oddWidth) {
            const std::uint8_t* a = r0 + pairs * 4;
            const std::uint8_t* b = r1 + pairs * 4;
            y0[2 * pairs] = a[yOff];
            y1[2 * pairs] = b[yOff];
            u[pairs] = static_cast<std::uint8_t>((a[uOff] + b[uOff] + 1) >> 1);
            v[pairs] = static_cast<std::uint8_t>((a[vOff] + b[vOff] + 1) >> 1);
        }
    }
}

// RGB3 bytes are reversed into B, G, R order; the other formats have their first three bytes
// copied as they stand. Alpha is always 255.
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

// Size is checked first. MJPG passes without a line check, since its buffers are compressed.
std::optional<std::string> FrameConverter::formatProblem(const StreamFormat& f) {
    if (!bridges::plausibleFrameSize(f.width, f.height))
        return "implausible size " + std::to_string(f.width) + "x" + std::to_string(f.height);
    if (f.pixelFormat == kMJPG)
        return std::nullopt;
    auto layout = layoutOf(f);
    if (!layout)
        return "unsupported pixel format " + std::to_string(f.pixelFormat);
    // The line may be at most four times minLine plus 4096. For YUYV at width 64 that allows 128
    // to 4608 bytes.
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

// Because formatProblem rejects every format without a layout except MJPG, the layoutOf result
// below always holds a value.
CapturedPicture FrameConverter::convert(const RawBuffer& buffer, std::string& problem) {
    if (auto p = formatProblem(format_)) {
        problem = *p;
        return {};
    }
    if (!buffer.data) {
        problem = "buffer without data";
        return {};
    }
    // The decoder sets problem itself when it gives no pixels.
    if (mjpeg_) {
        CapturedPicture out;
        out.pixels =
            mjpeg_->decode(buffer.data, buffer.bytesUsed, format_.width, format_.height, problem);
        return out;
    }
    const Layout layout = *layoutOf(format_);
    // This check is what keeps every read below inside the buffer.
    if (buffer.bytesUsed < layout.needed) {
        problem = "buffer of " + std::to_string(buffer.bytesUsed) + " bytes where " +
                  std::to_string(layout.needed) + " are needed";
        return {};
    }
    const auto w = static_cast<std::size_t>(format_.width);
    const auto h = static_cast<std::size_t>(format_.height);
    const std::size_t cw = half(format_.width), ch = half(format_.height);
    const std::size_t line = format_.bytesPerLine;
    CapturedPicture out;
    switch (format_.pixelFormat) {
        case kYUYV:
        case kUYVY: {
            // Tightly packed: w*h luma, then U and V of cw*ch each. 5x3 gives 15 + 2*3*2 = 27
            // bytes.
            auto storage = reusableStorage(w * h + 2 * cw * ch);
            std::uint8_t* y = storage->bytes.data();
            fromPacked422(format_, buffer.data, format_.pixelFormat == kYUYV ? 0 : 1, y, y + w * h,
                          y + w * h + cw * ch);
            auto frame = frame420(format_, storage);
            frame->planeCount = 3;
            frame->planes[0] = plane(y, w, w, h);
            frame->planes[1] = plane(y + w * h, cw, cw, ch);
            frame->planes[2] = plane(y + w * h + cw * ch, cw, cw, ch);
            // Each entry pairs a plane with a channel in it; NV12 below takes U and V from
            // channels 0 and 1 of plane 1.
            frame->components = {{{0, 0}, {1, 0}, {2, 0}, {}}};
            out.yuv = std::move(frame);
            break;
        }
        case kNV12:
        case kYU12: {
            // The device's buffer goes back to it at once, so the planes are taken over as they
            // stand in one copy and described where they lie.
            auto storage = reusableStorage(layout.needed);
            // Exactly layout.needed bytes are copied, so the last chroma line may end short of a
            // full stride.
            std::memcpy(storage->bytes.data(), buffer.data, layout.needed);
            const std::uint8_t* y = storage->bytes.data();
            auto frame = frame420(format_, storage);
            frame->planes[0] = plane(y, line, w, h);
            if (format_.pixelFormat == kNV12) {
                frame->planeCount = 2;
                frame->planes[1] = plane(y + line * h, line, cw, ch, 2);
                frame->components = {{{0, 0}, {1, 0}, {1, 1}, {}}};
            } else {
                frame->planeCount = 3;
                // The YU12 chroma planes use half the luma stride, as layoutOf assumed.
                frame->planes[1] = plane(y + line * h, line / 2, cw, ch);
                frame->planes[2] = plane(y + line * h + (line / 2) * ch, line / 2, cw, ch);
                frame->components = {{{0, 0}, {1, 0}, {2, 0}, {}}};
            }
            out.yuv = std::move(frame);
            break;
        }
        default:
            out.pixels = fromRgb(format_, buffer.data);
            break;
    }
    // A description that does not check out gives no picture instead of one that a consumer might
    // read wrongly.
    if (out.yuv && !out.yuv->isValid()) {
        problem = "inconsistent picture description";
        return {};
    }
    return out;
}

std::shared_ptr<FrameConverter::Storage> FrameConverter::reusableStorage(std::size_t size) {
    // Storage that only the pool still holds was let go by every frame over it; the acquire
    // fence orders their last reads before the new writes.
    for (auto& storage : pool_) {
        if (storage.use_count() == 1) {
            std::atomic_thread_fence(std::memory_order_acquire);
            // resize keeps old bytes, and the caller overwrites them, so nothing is cleared.
            storage->bytes.resize(size);
            return storage;
        }
    }
    auto storage = std::make_shared<Storage>();
    storage->bytes.resize(size);
    // When the pool is full and busy, the new storage is not pooled and is freed when its last
    // frame lets go.
    if (pool_.size() < kPoolSize)
        pool_.push_back(storage);
    return storage;
}

}  // namespace tolvane::media::capture
