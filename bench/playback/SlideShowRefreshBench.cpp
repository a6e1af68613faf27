// Main-thread cost of one refresh of a whole output (root source, compositing, slide queue and
// overlays) while a show of many slides shows one slide of four layers: its still under a
// video, a still and a still with every processing stage. Recipes are built, nothing is
// rendered. Reported as a fraction of a 60 Hz period ("period_fraction"), in thread CPU time,
// for 50, 500 and 5000 slides in the same run ("vs_50_slides": the cost relative to 50 slides
// measured just before).
#include <benchmark/benchmark.h>

#include <time.h>

#include "ShowSupport.h"
#include "playback/FrameSourceSlideQueue.h"

using namespace tolvane;
using namespace tolvane::playback;
using namespace tolvane::playback::bench;

namespace {

constexpr double kPeriod = 1.0 / 60;

double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

model::LayerState everyStage() {
    model::LayerState s = still("every.png");
    s.videoDelay = 50;
    s.transparent = model::LayerTransparency::chromaKeyGreen;
    s.orient = model::OrientationOptions::horizontalMirror();
    s.layout = model::LayerLayout::rectBox;
    s.rectBox = model::LayerRect{-0.8, -1.2, 0.7, 1.1};
    s.blurType = model::BlurType::lens;
    s.blurRadius = 0.05;
    s.alpha = 0.8;
    s.temp = 0.2;
    s.vibrance = 0.3;
    s.saturation = 1.2;
    s.blend = model::LayerBlending::screen;
    return s;
}

std::shared_ptr<media::ImageMedia> picture() {
    static auto media = std::make_shared<media::ImageMedia>(
        image::PixelBuffer::make(1920, 1080, image::PixelFormat::rgba8));
    return media;
}

double baseline50 = 0;

void BM_SlideShowRefresh(benchmark::State& state) {
    model::LayerState video;
    video.kind = model::LayerKind::videoNDI;
    video.media = "camera";
    SlideShow show(static_cast<int>(state.range(0)),
                   {{"1every", everyStage()}, {"2still", still("still.png")}, {"3video", video}},
                   picture());
    double cpu = 0;
    const long framesBefore = show.newFrames;
    for (auto _ : state) {
        const double start = threadSeconds();
        benchmark::DoNotOptimize(show.refresh());
        cpu += threadSeconds() - start;
    }
    const double perRefresh = cpu / static_cast<double>(state.iterations());
    if (state.range(0) == 50) {
        baseline50 = perRefresh;
    }
    state.counters["us_per_refresh"] = perRefresh * 1e6;
    state.counters["period_fraction"] = perRefresh / kPeriod;
    state.counters["vs_50_slides"] = baseline50 > 0 ? perRefresh / baseline50 : 0;
    // 1: every refresh composited a new frame (the video's).
    state.counters["new_frame_share"] = static_cast<double>(show.newFrames - framesBefore) /
                                        static_cast<double>(state.iterations());
    state.counters["preloaded"] =
        static_cast<double>(show.player->base()->preloadedBaseByMedia().size());
}

}  // namespace

BENCHMARK(BM_SlideShowRefresh)->Arg(50)->Arg(500)->Arg(5000)->MinTime(1.0);
BENCHMARK_MAIN();
