#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "image/VideoFrame.h"

namespace tolvane::image::testing {

// The value of one channel of one sample: plane, x, row (top first), channel.
using SampleValue = std::function<int(int plane, int x, int row, int channel)>;

// Makes the planes `layout` describes (sizes, channels, word size), tightly packed and owned by
// the frame, each sample filled by `value`.
inline std::shared_ptr<VideoFrame> makeVideoFrame(VideoFrame layout, const SampleValue& value) {
    auto bytes = std::make_shared<std::vector<std::vector<std::uint8_t>>>();
    for (int p = 0; p < layout.planeCount; ++p) {
        VideoPlane& plane = layout.planes[p];
        auto& data = bytes->emplace_back(plane.rowBytes() * static_cast<std::size_t>(plane.height));
        for (int row = 0; row < plane.height; ++row) {
            for (int x = 0; x < plane.width; ++x) {
                for (int c = 0; c < plane.channels; ++c) {
                    const int v = value(p, x, row, c);
                    std::uint8_t* at = data.data() + row * plane.rowBytes() +
                                       (x * plane.channels + c) * plane.bytesPerChannel;
                    if (plane.bytesPerChannel == 1) {
                        at[0] = static_cast<std::uint8_t>(v);
                    } else if (layout.bigEndian) {
                        at[0] = static_cast<std::uint8_t>(v >> 8),
                        at[1] = static_cast<std::uint8_t>(v);
                    } else {
                        at[0] = static_cast<std::uint8_t>(v),
                        at[1] = static_cast<std::uint8_t>(v >> 8);
                    }
                }
            }
        }
        plane.data = data.data();
        plane.stride = static_cast<std::ptrdiff_t>(plane.rowBytes());
    }
    layout.storage = bytes;
    return std::make_shared<VideoFrame>(layout);
}

// Planar Y'CbCr (semi-planar: one plane of interleaved Cb, Cr) with the given subsampling and
// depth, optionally with an alpha plane.
inline VideoFrame yuvLayout(int width, int height, int shiftX, int shiftY, int depth,
                            bool semiPlanar = false, bool alpha = false) {
    VideoFrame f;
    f.width = width;
    f.height = height;
    f.model = VideoColourModel::ycbcr;
    f.chromaShiftX = shiftX;
    f.chromaShiftY = shiftY;
    f.depth = depth;
    const int bytes = depth > 8 ? 2 : 1;
    const int cw = -((-width) >> shiftX), ch = -((-height) >> shiftY);
    f.planes[0] = {nullptr, 0, width, height, 1, bytes};
    f.components[0] = {0, 0};
    if (semiPlanar) {
        f.planes[1] = {nullptr, 0, cw, ch, 2, bytes};
        f.components[1] = {1, 0};
        f.components[2] = {1, 1};
        f.planeCount = 2;
    } else {
        f.planes[1] = {nullptr, 0, cw, ch, 1, bytes};
        f.planes[2] = {nullptr, 0, cw, ch, 1, bytes};
        f.components[1] = {1, 0};
        f.components[2] = {2, 0};
        f.planeCount = 3;
    }
    if (alpha) {
        f.planes[f.planeCount] = {nullptr, 0, width, height, 1, bytes};
        f.components[3] = {f.planeCount, 0};
        ++f.planeCount;
    }
    return f;
}

// One plane of interleaved R, G, B (and alpha at `alphaChannel`, -1 for none) in the given
// channel order: `order` names the channel of R, G and B.
inline VideoFrame packedRgbLayout(int width, int height, int channels, int bytesPerChannel,
                                  std::array<int, 3> order, int alphaChannel) {
    VideoFrame f;
    f.width = width;
    f.height = height;
    f.model = VideoColourModel::rgb;
    f.range = YuvRange::full;
    f.depth = 8 * bytesPerChannel;
    f.planes[0] = {nullptr, 0, width, height, channels, bytesPerChannel};
    f.planeCount = 1;
    for (int c = 0; c < 3; ++c) {
        f.components[c] = {0, order[c]};
    }
    if (alphaChannel >= 0) {
        f.components[3] = {0, alphaChannel};
    }
    return f;
}

}  // namespace tolvane::image::testing
