#pragma once

// Full-frame pictures of the render benchmarks: a still as the image decoder hands it over and
// a video picture as a decoder does.
#include <array>
#include <memory>
#include <vector>

#include "image/PixelBuffer.h"
#include "image/VideoFrame.h"

namespace tolvane::image::bench {

// An opaque picture, flagged as the still-image decoder flags a photo without alpha.
inline std::shared_ptr<PixelBuffer> layerPixels(int width, int height, int seed) {
    auto b = PixelBuffer::make(width, height, PixelFormat::bgra8);
    b->opaque = true;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = b->bytes.data() + static_cast<std::size_t>(y) * b->bytesPerRow;
        for (int x = 0; x < width; ++x) {
            row[x * 4 + 0] = static_cast<std::uint8_t>((x + seed * 40) & 255);
            row[x * 4 + 1] = static_cast<std::uint8_t>((y * 2 + seed * 70) & 255);
            row[x * 4 + 2] = static_cast<std::uint8_t>((x ^ y) + seed);
            row[x * 4 + 3] = 255;
        }
    }
    return b;
}

// An NV12 picture whose planes the frame owns.
inline std::shared_ptr<VideoFrame> layerNv12(int width, int height, int seed) {
    auto bytes = std::make_shared<std::array<std::vector<std::uint8_t>, 2>>();
    (*bytes)[0].resize(static_cast<std::size_t>(width) * height);
    (*bytes)[1].resize(static_cast<std::size_t>(width) * height / 2);
    for (std::size_t i = 0; i < (*bytes)[0].size(); ++i)
        (*bytes)[0][i] = static_cast<std::uint8_t>(16 + (i * 7 + seed) % 219);
    for (std::size_t i = 0; i < (*bytes)[1].size(); ++i)
        (*bytes)[1][i] = static_cast<std::uint8_t>(64 + (i * 3 + seed * 50) % 128);
    auto f = std::make_shared<VideoFrame>();
    f->width = width;
    f->height = height;
    f->chromaShiftX = f->chromaShiftY = 1;
    f->planeCount = 2;
    f->planes[0] = {(*bytes)[0].data(), width, width, height, 1, 1};
    f->planes[1] = {(*bytes)[1].data(), width, width / 2, height / 2, 2, 1};
    f->components = {VideoComponent{0, 0}, VideoComponent{1, 0}, VideoComponent{1, 1}, {}};
    f->storage = bytes;
    return f;
}

}  // namespace tolvane::image::bench
