#include "playback/DecodedFrameImage.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "image/PixelBuffer.h"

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

// Copies `rows` rows of `rowBytes` bytes from a plane into tightly packed bytes. False when the
// plane is smaller than that, so nothing is read past its end.
bool copyPlane(const DecodedFrame::Plane& plane, std::size_t rowBytes, int rows,
               std::vector<uint8_t>& out) {
    if (plane.data == nullptr || plane.height < rows ||
        static_cast<std::size_t>(std::abs(plane.stride)) < rowBytes) {
        return false;
    }
    out.resize(rowBytes * static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        std::memcpy(out.data() + rowBytes * static_cast<std::size_t>(row),
                    plane.data + static_cast<std::ptrdiff_t>(row) * plane.stride, rowBytes);
    }
    return true;
}

std::optional<image::Image> yuvImage(const DecodedFrame& frame, image::YuvLayout layout) {
    auto yuv = std::make_shared<image::YuvFrame>();
    yuv->width = frame.width;
    yuv->height = frame.height;
    yuv->layout = layout;
    yuv->matrix = matrixOf(frame.matrix);
    yuv->range =
        frame.range == media::ColourRange::full ? image::YuvRange::full : image::YuvRange::limited;
    const std::size_t sample = layout == image::YuvLayout::planar420_10 ? 2 : 1;
    const auto chromaWidth = static_cast<std::size_t>(yuv->chromaWidth());
    struct Need {
        std::size_t rowBytes;
        int rows;
    };
    std::vector<Need> needs{{static_cast<std::size_t>(frame.width) * sample, frame.height}};
    if (layout == image::YuvLayout::nv12) {
        needs.push_back({chromaWidth * 2, yuv->chromaHeight()});
    } else {
        needs.push_back({chromaWidth * sample, yuv->chromaHeight()});
        needs.push_back({chromaWidth * sample, yuv->chromaHeight()});
    }
    if (frame.planeCount < static_cast<int>(needs.size())) {
        return std::nullopt;
    }
    yuv->planes.resize(needs.size());
    for (std::size_t i = 0; i < needs.size(); ++i) {
        yuv->planes[i].bytesPerRow = needs[i].rowBytes;
        if (!copyPlane(frame.planes[i], needs[i].rowBytes, needs[i].rows, yuv->planes[i].bytes)) {
            return std::nullopt;
        }
    }
    if (!yuv->isValid()) {
        return std::nullopt;
    }
    return image::Image::fromYuv(std::move(yuv));
}

std::optional<image::Image> packedImage(const DecodedFrame& frame, image::PixelFormat format) {
    // Video alpha is straight, not premultiplied.
    auto pixels = image::PixelBuffer::make(frame.width, frame.height, format, false);
    if (frame.planeCount < 1 ||
        !copyPlane(frame.planes[0], pixels->bytesPerRow, frame.height, pixels->bytes)) {
        return std::nullopt;
    }
    return image::Image::fromPixels(std::move(pixels));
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
    switch (frame.format) {
        case media::PixelFormat::yuv420p:
            return yuvImage(frame, image::YuvLayout::planar420_8);
        case media::PixelFormat::yuv420p10:
            return yuvImage(frame, image::YuvLayout::planar420_10);
        case media::PixelFormat::nv12:
            return yuvImage(frame, image::YuvLayout::nv12);
        case media::PixelFormat::rgba:
            return packedImage(frame, image::PixelFormat::rgba8);
        case media::PixelFormat::bgra:
            return packedImage(frame, image::PixelFormat::bgra8);
        default:
            return converted(frame);
    }
}

std::optional<image::Image> DecodedFrameImage::converted(const DecodedFrame& frame) {
    const auto source = static_cast<AVPixelFormat>(frame.decoderFormat);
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
