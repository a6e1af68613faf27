// GL render time of 1080p output frames in which a top layer moves at every refresh over a
// slide showing a graded still, with the compositing stack keeping the unchanged graded slide
// for the renderer ("kept") against keeping nothing ("redrawn"), each frame made by the whole
// frame-source tree. The two shows alternate frame by frame on one context in the same run.
// "kept_vs_redrawn" is the median of the per-frame wall-time ratios, "kept_vs_redrawn_cpu" the
// ratio of the process CPU time of all their renders (the rasteriser's threads included);
// *_passes count the renderer's passes of one such frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "GlBench.h"
#include "ShowSupport.h"
#include "image/gl/GlRenderer.h"
#include "model/Slide.h"

using namespace tolvane;
using namespace tolvane::image;
using namespace tolvane::playback::bench;

namespace {

constexpr int kW = 1920, kH = 1080;

model::LayerState movedTop(int step) {
    model::LayerState s = still("top.png");
    s.layout = model::LayerLayout::rectBox;
    const double left = -0.5 + 0.01 * (step % 50);
    s.rectBox = model::LayerRect{-0.25, left, 0.25, left + 0.5};
    return s;
}

// A show of a graded still slide under a moving quarter-screen still.
struct MovingTopShow {
    explicit MovingTopShow(const std::shared_ptr<media::ImageMedia>& picture, bool keep)
        : show(1, {{"top", movedTop(0)}}, picture) {
        if (!keep) {
            show.player->setKeptImagesBudget(0);
        }
        model::LayerState graded = still("slide0.png");
        graded.vibrance = 0.4;
        graded.saturation = 1.2;
        graded.brightness = 0.02;
        graded.contrast = 1.1;
        show.composition->slides().front()->baseLayers().find("b")->second->readState(graded);
        for (int i = 0; i < 5; ++i) {
            next();
        }
    }
    // The next frame, its top layer moved.
    Image next() {
        show.composition->overlayLayers().find("top")->second->readState(movedTop(++step));
        show.refresh();
        return *show.player->currentFrame->image;
    }
    SlideShow show;
    int step = 0;
};

void BM_MovingTopOverGradedStill(benchmark::State& state) {
    std::string error;
    GlTarget target(kW, kH, GL_RGBA8, GL_UNSIGNED_BYTE, error);
    if (!target.context) {
        state.SkipWithError(("no GL context: " + error).c_str());
        return;
    }
    gl::GlRenderer renderer;
    const GLuint fbo = target.framebuffer;

    auto media = std::make_shared<tolvane::media::ImageMedia>(patternStill(kW, kH));
    MovingTopShow kept(media, true), redrawn(media, false);
    // Wall time of making and drawing the next frame; its process CPU time is added to `cpu`.
    auto frame = [&](MovingTopShow& show, double& cpu) {
        const double c0 = processCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        renderer.render(show.next(), {0, 0, kW, kH}, fbo);
        glFinish();
        cpu += processCpuSeconds() - c0;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    double keptCpu = 0, redrawnCpu = 0, keptSeconds = 0, redrawnSeconds = 0;
    for (int i = 0; i < 3; ++i) {
        frame(kept, keptCpu);
        frame(redrawn, redrawnCpu);
    }
    frame(kept, keptCpu);
    const int keptPasses = renderer.lastStats().passes;
    const int keptReused = renderer.lastStats().keptReused;
    frame(redrawn, redrawnCpu);
    const int redrawnPasses = renderer.lastStats().passes;
    keptCpu = redrawnCpu = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        const double k = frame(kept, keptCpu);
        const double r = frame(redrawn, redrawnCpu);
        ratios.push_back(k / r);
        keptSeconds += k;
        redrawnSeconds += r;
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["kept_vs_redrawn"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    state.counters["kept_vs_redrawn_cpu"] = redrawnCpu > 0 ? keptCpu / redrawnCpu : 0;
    state.counters["kept_passes"] = keptPasses;
    state.counters["kept_reused"] = keptReused;
    state.counters["redrawn_passes"] = redrawnPasses;
    state.counters["kept_ms"] = 1000 * keptSeconds / static_cast<double>(state.iterations());
    state.counters["redrawn_ms"] = 1000 * redrawnSeconds / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_MovingTopOverGradedStill)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_MAIN();
