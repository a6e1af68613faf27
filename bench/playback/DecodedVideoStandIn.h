#pragma once

// A decoded video picture handed over anew at every refresh, standing in for a video output in
// the playback benchmarks.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "image/Image.h"
#include "image/VideoFrame.h"
#include "playback/FrameSource.h"

namespace tolvane::playback::bench {

// Decoded 1080p 4:2:0 planes, made once and handed over as a new picture at every request.
class DecodedVideoStandIn : public FrameSource {
  public:
    DecodedVideoStandIn() {
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(1920 * 1080 * 3 / 2, 128);
        auto f = std::make_shared<image::VideoFrame>();
        f->width = 1920;
        f->height = 1080;
        f->planeCount = 3;
        f->chromaShiftX = 1;
        f->chromaShiftY = 1;
        const std::uint8_t* base = bytes->data();
        f->planes[0] = {base, 1920, 1920, 1080};
        f->planes[1] = {base + 1920 * 1080, 960, 960, 540};
        f->planes[2] = {base + 1920 * 1080 + 960 * 540, 960, 960, 540};
        f->components = {image::VideoComponent{0, 0}, image::VideoComponent{1, 0},
                         image::VideoComponent{2, 0}, image::VideoComponent{}};
        f->storage = std::move(bytes);
        planes_ = std::move(f);
    }
    std::optional<Frame> aquireNextFrame(double) override {
        // A picture object of its own, as a decoder hands over: renderers know pictures by
        // object and would otherwise draw the first one's textures again.
        return Frame{image::Image::fromVideoFrame(std::make_shared<image::VideoFrame>(*planes_)),
                     false, false, model::LayerBlending::normal};
    }

  private:
    std::shared_ptr<const image::VideoFrame> planes_;
};

}  // namespace tolvane::playback::bench
