// CPU cost of one output picture of a show of one plain full-screen 1080p video layer on a 1080p
// output with default settings, as the output draws it (the frame-source tree's picture over
// black), on the software rasteriser: against the bare recipe of the same decoded picture over
// black, and against the same samples as one luma and one interleaved chroma plane (what a
// hardware decoder hands over; software decoders hand separate Cb and Cr planes). Every
// contender draws a new picture each frame, as a decoder hands them over, so uploads count.
// Figures are ratios of process CPU time (the rasteriser's threads included) to a plain copy of
// the frame, so they do not depend on the machine's speed. Each contender runs in turn over
// several rounds in one process.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "GlBench.h"
#include "GlContenders.h"
#include "GlCopyPass.h"
#include "ShowSupport.h"
#include "image/gl/GlRenderer.h"

using namespace tolvane;
using namespace tolvane::image;
using namespace tolvane::playback::bench;

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kRounds = 6, kFramesPerTurn = 12;

// The stand-in's planar samples with Cb and Cr interleaved in one plane.
std::shared_ptr<VideoFrame> semiPlanarOf(const VideoFrame& planar) {
    const VideoPlane& cb = planar.planes[1];
    const VideoPlane& cr = planar.planes[2];
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(cb.width) *
                                                             cb.height * 2);
    for (int row = 0; row < cb.height; ++row) {
        for (int x = 0; x < cb.width; ++x) {
            const std::size_t at = (static_cast<std::size_t>(row) * cb.width + x) * 2;
            (*bytes)[at] = cb.data[row * cb.stride + x];
            (*bytes)[at + 1] = cr.data[row * cr.stride + x];
        }
    }
    auto f = std::make_shared<VideoFrame>(planar);
    f->planeCount = 2;
    f->planes[1] = {bytes->data(), cb.width * 2, cb.width, cb.height, 2, 1};
    f->planes[2] = {};
    f->components = {VideoComponent{0, 0}, VideoComponent{1, 0}, VideoComponent{1, 1}, {}};
    f->storage = std::make_shared<std::pair<std::shared_ptr<const void>, decltype(bytes)>>(
        planar.storage, bytes);
    return f;
}

}  // namespace

int main() {
    std::string error;
    // The window's framebuffer: 8 bits a channel.
    GlTarget target(kW, kH, GL_RGBA8, GL_UNSIGNED_BYTE, error);
    if (!target.context) {
        std::fprintf(stderr, "no GL context: %s\n", error.c_str());
        return 1;
    }
    std::printf("renderer: %s\n", target.context->renderer().c_str());
    const GLuint fbo = target.framebuffer;
    const Rect frame{0, 0, kW, kH};
    const Image black = Image::constantColor({0, 0, 0, 1});

    model::LayerState video;
    video.kind = model::LayerKind::videoNDI;
    video.media = "camera";
    SlideShow show(1, {}, std::make_shared<media::ImageMedia>(patternStill(kW, kH)), video);
    DecodedVideoStandIn decoder;
    const auto planar = decoder.aquireNextFrame(0)->image->node()->video;
    const auto semiPlanar = semiPlanarOf(*planar);

    tolvane::bench::GlCopyPass copy(kW, kH, GL_RGBA8);
    gl::GlRenderer tree, bare;
    std::vector<tolvane::bench::Contender> contenders = {
        {"copy", [&] { copy.draw(fbo); }},
        {"video layer through the tree",
         [&] {
             show.refresh();
             tree.render(show.player->currentFrame->image->compositedOver(black), frame, fbo);
         }},
        {"bare 4:2:0 planes over black",
         [&] {
             bare.render(
                 Image::fromVideoFrame(std::make_shared<VideoFrame>(*planar)).compositedOver(black),
                 frame, fbo);
         }},
        {"bare luma and interleaved chroma over black",
         [&] {
             bare.render(Image::fromVideoFrame(std::make_shared<VideoFrame>(*semiPlanar))
                             .compositedOver(black),
                         frame, fbo);
         }},
    };
    tolvane::bench::runRounds(contenders, kRounds, kFramesPerTurn);
    const double copyMs = contenders[0].perFrameMs();
    std::printf("CPU per frame (copy-equivalents in brackets)\n");
    for (const auto& c : contenders) {
        std::printf("  %-45s %6.1f ms [%.2f]\n", c.name.c_str(), c.perFrameMs(),
                    c.perFrameMs() / copyMs);
    }
    contenders[1].frame();
    const auto& s = tree.lastStats();
    std::printf(
        "tree's picture: %d pass(es), %zu intermediate pixels, %d upload(s); %zu textures made "
        "over the run\n",
        s.passes, s.intermediatePixels, s.uploads, tree.textureAllocations());
    return 0;
}
