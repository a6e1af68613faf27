/*
 * Converts a decoded picture to packed RGB with swscale, keeping its size. It rejects bad sizes
 * and layouts and checks every plane against the rows and row bytes the layout needs. It then
 * scales into a new AVFrame, which the returned picture owns through storage. scaler_ is reused
 * across calls while the size and layouts stay the same.
 */
#include "media/player/PictureConverter.h"

#include <cstdlib>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "media/player/RenderablePlanes.h"

namespace tolvane::media {
namespace {

// Beyond the sizes the image layer accepts; a picture this large is malformed.
constexpr int kLargestSide = 32768;

// Any value outside the three enumerators falls back to BT.709.
int swsColourspaceOf(ColourMatrix m) {
    switch (m) {
        case ColourMatrix::bt601:
            return SWS_CS_ITU601;
        case ColourMatrix::bt709:
            return SWS_CS_ITU709;
        case ColourMatrix::bt2020:
            return SWS_CS_BT2020;
    }
    return SWS_CS_ITU709;
}

}  // namespace

PictureConverter::~PictureConverter() {
    sws_freeContext(scaler_);
}

std::optional<DecodedFrame> PictureConverter::converted(const DecodedFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0 || frame.width > kLargestSide ||
        frame.height > kLargestSide || frame.planeCount < 1 || frame.planeCount > 4) {
        return std::nullopt;
    }
    // Every check below and the conversion itself use the layout the decoder produced.
    const auto source = static_cast<AVPixelFormat>(decoderLayoutOf(frame));
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(source);
    // Bit-packed layouts only where swscale reads them (one bit per pixel, for one).
    if (desc == nullptr || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL)) != 0 ||
        ((desc->flags & AV_PIX_FMT_FLAG_BITSTREAM) != 0 && sws_isSupportedInput(source) <= 0)) {
        return std::nullopt;
    }
    // A plane count that disagrees with the layout would leave swscale reading planes that are not
    // there.
    if (av_pix_fmt_count_planes(source) != frame.planeCount) {
        return std::nullopt;
    }
    // The fewest bytes a row of each plane takes at this width.
    int rowBytes[4] = {};
    if (av_image_fill_linesizes(rowBytes, source, frame.width) < 0) {
        return std::nullopt;
    }
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int p = 0; p < frame.planeCount; ++p) {
        const auto& plane = frame.planes[p];
        // YUV chroma planes have fewer rows: with log2_chroma_h 1, a 1081-row picture needs 541,
        // rounded up. The absolute stride lets bottom-up planes through.
        const bool chroma = (p == 1 || p == 2) && (desc->flags & AV_PIX_FMT_FLAG_RGB) == 0;
        const int rows = chroma ? AV_CEIL_RSHIFT(frame.height, desc->log2_chroma_h) : frame.height;
        if (plane.data == nullptr || plane.height < rows || std::abs(plane.stride) < rowBytes[p]) {
            return std::nullopt;
        }
        planes[p] = plane.data;
        strides[p] = plane.stride;
    }

    // Sources deeper than 8 bits keep 16-bit channels; RGB0 leaves the fourth byte of pictures
    // without alpha unused.
    const bool deep = desc->comp[0].depth > 8;
    const bool alpha = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    const AVPixelFormat target = deep ? (alpha ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_RGB48LE)
                                      : (alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB0);
    // sws_getCachedContext keeps scaler_ when its parameters match and replaces it otherwise.
    // Width and height are the same on both sides, so only the layout changes.
    scaler_ = sws_getCachedContext(
        scaler_, frame.width, frame.height, source, frame.width, frame.height, target,
        SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) {
        return std::nullopt;
    }
    // RGB sources ignore this; YUV and grey ones take their matrix and range from the picture.
    sws_setColorspaceDetails(scaler_, sws_getCoefficients(swsColourspaceOf(frame.matrix)),
                             frame.range == ColourRange::full ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);

    AVFrame* picture = av_frame_alloc();
    if (picture == nullptr) {
        return std::nullopt;
    }
    picture->format = target;
    picture->width = frame.width;
    picture->height = frame.height;
    // Until storage takes the frame, a failure frees it here.
    if (av_frame_get_buffer(picture, 0) < 0 || sws_scale(scaler_, planes, strides, 0, frame.height,
                                                         picture->data, picture->linesize) <= 0) {
        av_frame_free(&picture);
        return std::nullopt;
    }
    DecodedFrame out;
    // Only 8-bit RGBA has a PixelFormat of its own; the other targets are marked unsupported and
    // keep their layout in decoderFormat.
    out.format = target == AV_PIX_FMT_RGBA ? PixelFormat::rgba : PixelFormat::unsupported;
    out.decoderFormat = target;
    out.matrix = frame.matrix;
    // Full range, as the scaler was told to write.
    out.range = ColourRange::full;
    out.transfer = frame.transfer;
    out.width = frame.width;
    out.height = frame.height;
    out.pts = frame.pts;
    out.planeCount = 1;
    out.planes[0] = {picture->data[0], picture->linesize[0], frame.width, frame.height};
    // The deleter frees the AVFrame with its buffer, so planes[0] stays valid while any copy of
    // storage lives.
    out.storage = std::shared_ptr<const void>(picture, [](const void* f) {
        AVFrame* owned = const_cast<AVFrame*>(static_cast<const AVFrame*>(f));
        av_frame_free(&owned);
    });
    return out;
}

}  // namespace tolvane::media
