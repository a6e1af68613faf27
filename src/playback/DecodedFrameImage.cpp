#include "playback/DecodedFrameImage.h"

#include <cstdlib>
#include <memory>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "image/PixelBuffer.h"
#include "image/VideoFrame.h"

namespace tolvane::playback {
namespace {

using media::DecodedFrame;

// Beyond the sizes the image layer accepts; a picture this large is malformed.
constexpr int kLargestSide = 32768;

image::YuvMatrix matrixOf(media::ColourMatrix m) {
    switch (m) {
        case media::ColourMatrix::bt601:
            return image::YuvMatrix::bt601;
        case media::ColourMatrix::bt709:
            return image::YuvMatrix::bt709;
        case media::ColourMatrix::bt2020:
            return image::YuvMatrix::bt2020;
    }
    return image::YuvMatrix::bt709;
}

image::VideoTransfer transferOf(media::TransferFunction t) {
    switch (t) {
        case media::TransferFunction::sdr:
            return image::VideoTransfer::sdr;
        case media::TransferFunction::pq:
            return image::VideoTransfer::pq;
        case media::TransferFunction::hlg:
            return image::VideoTransfer::hlg;
    }
    return image::VideoTransfer::sdr;
}

int swsColourspaceOf(media::ColourMatrix m) {
    switch (m) {
        case media::ColourMatrix::bt601:
            return SWS_CS_ITU601;
        case media::ColourMatrix::bt709:
            return SWS_CS_ITU709;
        case media::ColourMatrix::bt2020:
            return SWS_CS_BT2020;
    }
    return SWS_CS_ITU709;
}

// The decoder's layout; producers that only name the enum case get its FFmpeg equivalent.
AVPixelFormat layoutOf(const DecodedFrame& frame) {
    if (frame.decoderFormat >= 0) {
        return static_cast<AVPixelFormat>(frame.decoderFormat);
    }
    switch (frame.format) {
        case media::PixelFormat::yuv420p:
            return AV_PIX_FMT_YUV420P;
        case media::PixelFormat::yuv422p:
            return AV_PIX_FMT_YUV422P;
        case media::PixelFormat::yuv444p:
            return AV_PIX_FMT_YUV444P;
        case media::PixelFormat::nv12:
            return AV_PIX_FMT_NV12;
        case media::PixelFormat::yuv420p10:
            return AV_PIX_FMT_YUV420P10LE;
        case media::PixelFormat::rgba:
            return AV_PIX_FMT_RGBA;
        case media::PixelFormat::bgra:
            return AV_PIX_FMT_BGRA;
        case media::PixelFormat::gray:
            return AV_PIX_FMT_GRAY8;
        case media::PixelFormat::unsupported:
            break;
    }
    return AV_PIX_FMT_NONE;
}

// Packed 4:2:2 (YUYV, UYVY, Y210): one row holds two luma samples per chroma pair. The plane is
// read through two views of the same memory: one sample per pixel (luma in one of its two
// channels) and one sample per pixel pair (Cb and Cr among its four channels).
std::shared_ptr<image::VideoFrame> packed422(const DecodedFrame& frame,
                                             const AVPixFmtDescriptor* desc,
                                             std::shared_ptr<image::VideoFrame> out, int bytes) {
    const AVComponentDescriptor* c = desc->comp;
    if (c[0].step != 2 * bytes || c[1].step != 4 * bytes || c[2].step != 4 * bytes ||
        c[0].offset % bytes != 0 || c[1].offset % bytes != 0 || c[2].offset % bytes != 0 ||
        c[1].depth != out->depth || c[2].depth != out->depth || c[0].shift != c[1].shift ||
        c[1].shift != c[2].shift) {
        return nullptr;
    }
    const auto& from = frame.planes[0];
    out->planeCount = 2;
    out->planes[0] = {from.data, from.stride, frame.width, frame.height, 2, bytes};
    out->planes[1] = {from.data, from.stride, (frame.width + 1) / 2, frame.height, 4, bytes};
    // A row must hold whole pixel pairs for the second view.
    if (from.width < frame.width ||
        std::abs(from.stride) < static_cast<std::ptrdiff_t>(out->planes[1].rowBytes())) {
        return nullptr;
    }
    out->components[0] = {0, c[0].offset / bytes};
    out->components[1] = {1, c[1].offset / bytes};
    out->components[2] = {1, c[2].offset / bytes};
    out->storage = frame.storage;
    return out;
}

// Describes the decoder's planes for the renderers, pointing at them where they are. Layouts
// whose components are whole 8- or 16-bit words (planar, semi-planar, interleaved or packed
// 4:2:2, any subsampling, up to 16 bits, with or without alpha) qualify; bit-packed, palette,
// float and Bayer layouts do not (none).
std::shared_ptr<image::VideoFrame> describe(const DecodedFrame& frame, AVPixelFormat layout) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(layout);
    if (desc == nullptr ||
        (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL |
                        AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BAYER)) != 0 ||
        layout == AV_PIX_FMT_XYZ12LE || layout == AV_PIX_FMT_XYZ12BE) {
        return nullptr;
    }
    const int components = desc->nb_components;
    const int planeCount = av_pix_fmt_count_planes(layout);
    if (components < 1 || components > 4 || planeCount < 1 || planeCount > 4 ||
        frame.planeCount != planeCount) {
        return nullptr;
    }
    auto out = std::make_shared<image::VideoFrame>();
    out->width = frame.width;
    out->height = frame.height;
    out->model = (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0 ? image::VideoColourModel::rgb
                                                          : image::VideoColourModel::ycbcr;
    out->matrix = matrixOf(frame.matrix);
    out->range =
        frame.range == media::ColourRange::full ? image::YuvRange::full : image::YuvRange::limited;
    out->transfer = transferOf(frame.transfer);
    out->chromaShiftX = desc->log2_chroma_w;
    out->chromaShiftY = desc->log2_chroma_h;
    out->depth = desc->comp[0].depth;
    out->shift = desc->comp[0].shift;
    out->bigEndian = (desc->flags & AV_PIX_FMT_FLAG_BE) != 0;
    const int bytes = out->depth + out->shift > 8 ? 2 : 1;
    // Greyscale layouts have Y and possibly alpha; the others three colour components.
    const bool alpha = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    const int colours = components - (alpha ? 1 : 0);
    if (colours != 1 && colours != 3) {
        return nullptr;
    }
    if (planeCount == 1 && colours == 3 && !alpha && out->model == image::VideoColourModel::ycbcr &&
        desc->log2_chroma_w == 1 && desc->comp[1].step == 2 * desc->comp[0].step) {
        return packed422(frame, desc, std::move(out), bytes);
    }
    std::array<int, 4> step{};
    for (int c = 0; c < components; ++c) {
        const AVComponentDescriptor& k = desc->comp[c];
        if (k.depth != out->depth || k.shift != out->shift || k.step % bytes != 0 ||
            k.offset % bytes != 0 || k.step / bytes < 1 || k.step / bytes > 4 ||
            (step[k.plane] != 0 && step[k.plane] != k.step)) {
            return nullptr;
        }
        step[k.plane] = k.step;
        const int slot = alpha && c == components - 1 ? 3 : c;
        out->components[slot] = {k.plane, k.offset / bytes};
    }
    out->planeCount = planeCount;
    for (int p = 0; p < planeCount; ++p) {
        const auto& from = frame.planes[p];
        auto& to = out->planes[p];
        to.data = from.data;
        to.stride = from.stride;
        to.width = from.width;
        to.height = from.height;
        to.bytesPerChannel = bytes;
        to.channels = step[p] / bytes;
        if (to.channels == 0) {
            return nullptr;  // a plane no component is read from
        }
    }
    out->storage = frame.storage;
    return out;
}

}  // namespace

DecodedFrameImage::~DecodedFrameImage() {
    sws_freeContext(scaler_);
}

std::optional<image::Image> DecodedFrameImage::imageOf(const DecodedFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0 || frame.width > kLargestSide ||
        frame.height > kLargestSide || frame.planeCount < 0 || frame.planeCount > 4) {
        return std::nullopt;
    }
    const AVPixelFormat layout = layoutOf(frame);
    if (const auto description = describe(frame, layout)) {
        if (!description->isValid()) {
            return std::nullopt;
        }
        return image::Image::fromVideoFrame(description);
    }
    return converted(frame);
}

std::optional<image::Image> DecodedFrameImage::converted(const DecodedFrame& frame) {
    const auto source = layoutOf(frame);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(source);
    if (desc == nullptr || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM |
                                           AV_PIX_FMT_FLAG_PAL)) != 0) {
        return std::nullopt;
    }
    if (av_pix_fmt_count_planes(source) != frame.planeCount) {
        return std::nullopt;
    }
    int rowBytes[4] = {};
    if (av_image_fill_linesizes(rowBytes, source, frame.width) < 0) {
        return std::nullopt;
    }
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int p = 0; p < frame.planeCount; ++p) {
        const auto& plane = frame.planes[p];
        const bool chroma = (p == 1 || p == 2) && (desc->flags & AV_PIX_FMT_FLAG_RGB) == 0;
        const int rows = chroma ? AV_CEIL_RSHIFT(frame.height, desc->log2_chroma_h) : frame.height;
        if (plane.data == nullptr || plane.height < rows || std::abs(plane.stride) < rowBytes[p]) {
            return std::nullopt;
        }
        planes[p] = plane.data;
        strides[p] = plane.stride;
    }

    const bool deep = desc->comp[0].depth > 8;
    const AVPixelFormat target = deep ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_RGBA;
    scaler_ = sws_getCachedContext(
        scaler_, frame.width, frame.height, source, frame.width, frame.height, target,
        SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) {
        return std::nullopt;
    }
    // RGB sources ignore this; YUV and grey ones take their matrix and range from the picture.
    sws_setColorspaceDetails(scaler_, sws_getCoefficients(swsColourspaceOf(frame.matrix)),
                             frame.range == media::ColourRange::full ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);

    auto pixels = image::PixelBuffer::make(
        frame.width, frame.height, deep ? image::PixelFormat::rgba16 : image::PixelFormat::rgba8,
        false);
    // The scaler fills alpha with its maximum when the source has none.
    pixels->opaque = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) == 0;
    uint8_t* destination[4] = {pixels->bytes.data(), nullptr, nullptr, nullptr};
    const int destinationStrides[4] = {static_cast<int>(pixels->bytesPerRow), 0, 0, 0};
    if (sws_scale(scaler_, planes, strides, 0, frame.height, destination, destinationStrides) <=
        0) {
        return std::nullopt;
    }
    return image::Image::fromPixels(std::move(pixels));
}

}  // namespace tolvane::playback
