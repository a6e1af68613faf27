// CPU cost of a 1080p frame with a colour look on the software rasteriser: the look baked (into a
// channel table where it acts on each channel alone, else into a cube) against the same look
// computed step by step (the renderer's other mode), and against a plain copy of the frame, each
// contender run in turn over several rounds in one process. The renderer as it is (baking, and
// drawing the parts of a frame that upper layers leave bare without them) is measured against
// the renderer without either, and with the cutting alone. The figures are ratios of process CPU
// time (the rasteriser's threads included), so they do not depend on the machine's speed.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchPictures.h"
#include "GlContenders.h"
#include "GlCopyPass.h"
#include "image/ColorLook.h"
#include "image/ColorMath.h"
#include "image/Image.h"
#include "image/gl/GlRenderer.h"
#include "image/gl/HeadlessGlContext.h"
#include "image/gl/LookedStills.h"

using namespace tolvane::image;

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kRounds = 5, kFramesPerTurn = 12;

// Warmer white balance and a final curve with a gamma and lifted blacks, as the frame pipeline
// builds them.
Image withLook(const Image& picture) {
    const auto g = color::whiteBalanceGains(6500 + 0.3 * 3000, 10, 6500, 0);
    const Image balanced = picture.toLinearSrgb().channelGains(g[0], g[1], g[2]).fromLinearSrgb();
    return balanced.finalColor(
        finalColorParameters({0.03f, 1.1f, 0.97f}, {0, 1, 1}, {0, 1, 1}, {0, 0.95f, 1}));
}

// The same white balance under a curve whose white stays below 1 in every channel: such a look
// can be applied to an opaque 8-bit still's pixels before its upload.
Image withLookWithin(const Image& picture) {
    const auto g = color::whiteBalanceGains(6500 + 0.3 * 3000, 10, 6500, 0);
    const Image balanced = picture.toLinearSrgb().channelGains(g[0], g[1], g[2]).fromLinearSrgb();
    return balanced.finalColor(
        finalColorParameters({0.03f, 1.1f, 0.95f}, {0, 1, 1}, {0, 1, 1}, {0, 0.95f, 1}));
}

Image overBlack(const Image& picture) {
    return picture.compositedOver(Image::constantColor({0, 0, 0, 1}));
}

using tolvane::bench::Contender;
using tolvane::bench::processCpuSeconds;

// As many frames first as a still is drawn in before it is sent with its look.
void runRounds(std::vector<Contender>& contenders) {
    tolvane::bench::runRounds(contenders, kRounds, kFramesPerTurn,
                              gl::LookedStills::kRendersUntilApplied);
}

}  // namespace

int main() {
    std::string error;
    auto context = gl::HeadlessGlContext::create(error);
    if (!context) {
        std::fprintf(stderr, "no GL context: %s\n", error.c_str());
        return 1;
    }
    std::printf("renderer: %s\n", context->renderer().c_str());
    // The window's framebuffer: 8 bits a channel.
    GLuint target = 0, fbo = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    tolvane::bench::GlCopyPass copy(kW, kH, GL_RGBA8);

    gl::GlRenderer baked, exact, split;
    exact.setLookBaking(gl::GlRenderer::LookBaking::never);
    exact.setRegionSplitting(false);
    split.setLookBaking(gl::GlRenderer::LookBaking::never);
    const Rect frame{0, 0, kW, kH};
    const Image still = Image::fromPixels(bench::layerPixels(kW, kH, 0));
    const auto decoded = bench::layerNv12(kW, kH, 0);
    // A new picture each frame, as a decoder hands them over.
    auto video = [&] { return Image::fromVideoFrame(std::make_shared<VideoFrame>(*decoded)); };

    const struct {
        const char* name;
        std::function<Image(bool look)> make;
    } scenes[] = {
        {"still with a look", [&](bool look) { return overBlack(look ? withLook(still) : still); }},
        {"still with a look whose outputs stay within 0...1",
         [&](bool look) { return overBlack(look ? withLookWithin(still) : still); }},
        {"video with a look",
         [&](bool look) { return overBlack(look ? withLook(video()) : video()); }},
        {"50 % video over a still, with a look",
         [&](bool look) {
             const Image both = video().cropped({0, 0, kW / 2, kH}).compositedOver(still);
             return overBlack(look ? withLook(both) : both);
         }},
    };
    int failures = 0;
    for (const auto& s : scenes) {
        std::vector<Contender> contenders = {
            {"copy", [&] { copy.draw(fbo); }},
            {"baked", [&] { baked.render(s.make(true), frame, fbo); }},
            {"computed", [&] { exact.render(s.make(true), frame, fbo); }},
            {"no look", [&] { exact.render(s.make(false), frame, fbo); }},
            {"split", [&] { split.render(s.make(true), frame, fbo); }},
            {"split, no look", [&] { split.render(s.make(false), frame, fbo); }},
        };
        runRounds(contenders);
        // Once more, to read what the last frame did.
        baked.render(s.make(true), frame, fbo);
        const auto& stats = baked.lastStats();
        const char* path = stats.stillLooks > 0   ? "applied to the still's pixels"
                           : stats.tableLooks > 0 ? "channel table"
                           : stats.bakedLooks > 0 ? "cube"
                                                  : "NOT BAKED";
        failures += stats.bakedLooks > 0 ? 0 : 1;
        const double copyMs = contenders[0].perFrameMs();
        const double bakedMs = contenders[1].perFrameMs();
        const double exactMs = contenders[2].perFrameMs();
        const double plainMs = contenders[3].perFrameMs();
        const double splitMs = contenders[4].perFrameMs();
        const double splitPlainMs = contenders[5].perFrameMs();
        std::printf("%s (CPU per frame; copy-equivalents in brackets)\n", s.name);
        std::printf(
            "  copy %.1f ms, baked %.1f ms [%.2f] (%s), computed %.1f ms [%.2f], "
            "without the look %.1f ms [%.2f]\n",
            copyMs, bakedMs, bakedMs / copyMs, path, exactMs, exactMs / copyMs, plainMs,
            plainMs / copyMs);
        // Baked frames are also cut where layers leave the frame bare: the look's own share is
        // set against frames cut alike.
        std::printf("  baked / computed %.2fx; the look alone, baked / computed %.2fx\n",
                    bakedMs / exactMs, (bakedMs - splitPlainMs) / (splitMs - splitPlainMs));
        std::printf(
            "  cut where layers leave the frame bare (%d of %d passes), computed %.1f ms [%.2f], "
            "without the look %.1f ms [%.2f]; cut / uncut, computed %.2fx\n",
            stats.splitPasses, stats.passes, splitMs, splitMs / copyMs, splitPlainMs,
            splitPlainMs / copyMs, splitMs / exactMs);
    }
    // The compositing stack keeps a layer whose picture and look stay the same between frames,
    // and draws it from what it kept: what a still with its own look costs a frame there. A
    // look the still's pixels can take is kept as the still's texture with the look applied.
    const struct {
        const char* name;
        Image keptLayer;
    } keptScenes[] = {
        {"still with a look", withLook(still).kept()},
        {"still with a look whose outputs stay within 0...1", withLookWithin(still).kept()}};
    for (const auto& k : keptScenes) {
        std::vector<Contender> contenders = {
            {"copy", [&] { copy.draw(fbo); }},
            {"kept", [&] { baked.render(overBlack(k.keptLayer), frame, fbo); }},
        };
        runRounds(contenders);
        baked.render(overBlack(k.keptLayer), frame, fbo);
        const double copyMs = contenders[0].perFrameMs();
        const double keptMs = contenders[1].perFrameMs();
        const auto& stats = baked.lastStats();
        std::printf("%s, kept as an unchanged layer (CPU per frame)\n", k.name);
        std::printf(
            "  copy %.1f ms, kept %.1f ms [%.2f], kept results reused %d, stills with "
            "their look applied %d\n",
            copyMs, keptMs, keptMs / copyMs, stats.keptReused, stats.stillLooks);
        failures += stats.keptReused + stats.stillLooks > 0 ? 0 : 1;
    }
    // What a change of the look costs the render thread once: baking its table or cube (and
    // checking it).
    const auto bakeMs = [](const Image& looked) {
        ColorLook look;
        for (const Node* n = looked.node().get(); isColorStep(n->kind); n = n->inputs[0].get()) {
            look.steps.insert(look.steps.begin(), ColorStep::of(*n));
        }
        if (look.perChannel()) {
            const double t0 = processCpuSeconds();
            const ChannelTable table = bakeChannelTable(look, 0, 1, kBakedLookBound);
            const double ms = 1000 * (processCpuSeconds() - t0);
            std::printf("  channel table %s, worst %.2f/255, %.1f ms\n",
                        table.entries.empty() ? "missed" : "met", table.worstError * 255, ms);
        }
        const double t0 = processCpuSeconds();
        const BakedLook baked = bakeLook(look, 0, 1, kBakedLookBound);
        const double ms = 1000 * (processCpuSeconds() - t0);
        std::printf("  cube of %d entries a side, worst %.2f/255, %.1f ms\n",
                    baked.cube ? baked.cube->dimension : 0, baked.worstError * 255, ms);
    };
    std::printf("baking the look of the benchmark:\n");
    bakeMs(withLook(still));
    std::printf("baking a look nothing follows (tries 33 and 65 entries a side):\n");
    bakeMs(still.finalColor(finalColorParameters({0, 0.5f, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1})));
    return failures == 0 ? 0 : 1;
}
