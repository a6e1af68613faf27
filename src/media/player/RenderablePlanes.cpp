#include "media/player/RenderablePlanes.h"

#include <cstdlib>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace tolvane::media {
namespace {

image::YuvMatrix matrixOf(ColourMatrix m) {
    switch (m) {
        case ColourMatrix::bt601:
            return image::YuvMatrix::bt601;
        case ColourMatrix::bt709:
            return image::YuvMatrix::bt709;
        case ColourMatrix::bt2020:
            return image::YuvMatrix::bt2020;
    }
    return image::YuvMatrix::bt709;
}

image::VideoTransfer transferOf(TransferFunction t) {
    switch (t) {
        case TransferFunction::sdr:
            return image::VideoTransfer::sdr;
        case TransferFunction::pq:
            return image::VideoTransfer::pq;
        case TransferFunction::hlg:
            return image::VideoTransfer::hlg;
    }
    return image::VideoTransfer::sdr;
}

// The decoder's layout; producers that only name the enum case get its FFmpeg equivalent.
AVPixelFormat layoutOf(const DecodedFrame& frame) {
    if (frame.decoderFormat >= 0) {
        return static_cast<AVPixelFormat>(frame.decoderFormat);
    }
    switch (frame.format) {
        case PixelFormat::yuv420p:
            return AV_PIX_FMT_YUV420P;
        case PixelFormat::yuv422p:
            return AV_PIX_FMT_YUV422P;
        case PixelFormat::yuv444p:
            return AV_PIX_FMT_YUV444P;
        case PixelFormat::nv12:
            return AV_PIX_FMT_NV12;
        case PixelFormat::yuv420p10:
            return AV_PIX_FMT_YUV420P10LE;
        case PixelFormat::rgba:
            return AV_PIX_FMT_RGBA;
        case PixelFormat::bgra:
            return AV_PIX_FMT_BGRA;
        case PixelFormat::gray:
            return AV_PIX_FMT_GRAY8;
        case PixelFormat::unsupported:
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
        frame.range == ColourRange::full ? image::YuvRange::full : image::YuvRange::limited;
    out->transfer = transferOf(frame.transfer);
    out->chromaShiftX = desc->log2_chroma_w;
    out->chromaShiftY = desc->log2_chroma_h;
    out->chromaSitingX = frame.chromaSitingX;
    out->chromaSitingY = frame.chromaSitingY;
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

int decoderLayoutOf(const DecodedFrame& frame) {
    return layoutOf(frame);
}

std::shared_ptr<image::VideoFrame> renderablePlanesOf(const DecodedFrame& frame) {
    return describe(frame, layoutOf(frame));
}

}  // namespace tolvane::media
