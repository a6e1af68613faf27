// Render cost of a typical output frame, measured in units of the cheapest possible full-screen
// pass (a 1080p RGBA16F copy) drawn on the same context in the same run, so the figure does not
// depend on the machine's speed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "BenchPictures.h"
#include "GlCopyPass.h"
#include "SceneRecipe.h"
#include "image/gl/GlRenderer.h"
#include "image/gl/HeadlessGlContext.h"

using namespace tolvane::image;

namespace {

constexpr int kW = bench::kSceneWidth, kH = bench::kSceneHeight;

struct Gl {
    std::unique_ptr<gl::HeadlessGlContext> context;
    std::unique_ptr<gl::GlRenderer> renderer;
    GLuint target = 0, targetFbo = 0;
    std::unique_ptr<tolvane::bench::GlCopyPass> copy;

    static Gl& shared() {
        static Gl g = [] {
            Gl s;
            std::string error;
            s.context = gl::HeadlessGlContext::create(error);
            if (!s.context) {
                std::fprintf(stderr, "no GL context: %s\n", error.c_str());
                std::abort();
            }
            s.renderer = std::make_unique<gl::GlRenderer>();
            s.setUp();
            return s;
        }();
        return g;
    }

    void setUp() {
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, kW, kH, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
        glGenFramebuffers(1, &targetFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, targetFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        copy = std::make_unique<tolvane::bench::GlCopyPass>(kW, kH, GL_RGBA16F);
    }

    void copyPass() { copy->draw(targetFbo); }
};

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

Image scene(const std::array<Image, 4>& layers) {
    return bench::fourLayerScene(
        layers, FinalColorParameters{{1.1f, 1.0f, 0.95f}, {0.95f, 1, 1}, {0.02f, 0, 0}});
}

// `nextLayers` gives the layers of each frame: still images stay the same objects (their
// textures are kept), video frames are new buffers every time and are uploaded each frame.
template <class NextLayers>
void measureAgainstCopy(benchmark::State& state, NextLayers nextLayers) {
    Gl& g = Gl::shared();
    // Warm up: compile programs, fill the texture pool.
    g.renderer->render(scene(nextLayers()), {0, 0, kW, kH}, g.targetFbo);
    glFinish();
    g.copyPass();
    // Each frame is timed right before its copy pass so both see the same machine state; the
    // median of the per-frame ratios ignores frames disturbed by other work on the machine,
    // and the ratio of process CPU time shows the work done whatever the scheduling.
    using clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    double sceneSeconds = 0, copySeconds = 0, sceneCpu = 0, copyCpu = 0;
    int uploads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Image frame = scene(nextLayers());
        state.ResumeTiming();
        const double c0 = processCpuSeconds();
        const auto t0 = clock::now();
        g.renderer->render(frame, {0, 0, kW, kH}, g.targetFbo);
        glFinish();
        const double c1 = processCpuSeconds();
        const auto t1 = clock::now();
        g.copyPass();
        const double c2 = processCpuSeconds();
        const auto t2 = clock::now();
        const double s = std::chrono::duration<double>(t1 - t0).count();
        const double c = std::chrono::duration<double>(t2 - t1).count();
        ratios.push_back(s / c);
        sceneSeconds += s;
        copySeconds += c;
        sceneCpu += c1 - c0;
        copyCpu += c2 - c1;
        uploads = g.renderer->lastStats().uploads;
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["copy_equivalents"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    state.counters["cpu_copy_equivalents"] = sceneCpu / copyCpu;
    state.counters["passes"] = g.renderer->lastStats().passes;
    state.counters["uploads"] = uploads;
    state.counters["scene_ms"] = 1000 * sceneSeconds / static_cast<double>(state.iterations());
    state.counters["copy_ms"] = 1000 * copySeconds / static_cast<double>(state.iterations());
}

void BM_SceneStillBgraLayers(benchmark::State& state) {
    const std::array<Image, 4> layers{Image::fromPixels(bench::layerPixels(kW, kH, 0)),
                                      Image::fromPixels(bench::layerPixels(kW, kH, 1)),
                                      Image::fromPixels(bench::layerPixels(kW, kH, 2)),
                                      Image::fromPixels(bench::layerPixels(kW, kH, 3))};
    measureAgainstCopy(state, [&] { return layers; });
}

void BM_SceneVideoNv12Layers(benchmark::State& state) {
    const std::array<std::shared_ptr<VideoFrame>, 4> decoded{
        bench::layerNv12(kW, kH, 0), bench::layerNv12(kW, kH, 1), bench::layerNv12(kW, kH, 2),
        bench::layerNv12(kW, kH, 3)};
    measureAgainstCopy(state, [&] {
        // Fresh buffers, as a decoder delivers them.
        std::array<Image, 4> layers;
        for (int i = 0; i < 4; ++i) {
            layers[i] = Image::fromVideoFrame(std::make_shared<VideoFrame>(*decoded[i]));
        }
        return layers;
    });
}

// A 1080p picture in a decoder's layout: 4:2:2 or 4:2:0 planes of 8 or 10 bits.
std::shared_ptr<VideoFrame> decodedPicture(int shiftY, int depth) {
    const int bytes = depth > 8 ? 2 : 1;
    const int cw = kW / 2, ch = kH >> shiftY;
    auto storage = std::make_shared<std::array<std::vector<std::uint8_t>, 3>>();
    auto f = std::make_shared<VideoFrame>();
    f->width = kW;
    f->height = kH;
    f->chromaShiftX = 1;
    f->chromaShiftY = shiftY;
    f->depth = depth;
    f->planeCount = 3;
    for (int p = 0; p < 3; ++p) {
        const int w = p == 0 ? kW : cw, h = p == 0 ? kH : ch;
        auto& b = (*storage)[p];
        b.resize(static_cast<std::size_t>(w) * h * bytes);
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<std::uint8_t>(i * 13 + p);
        if (bytes == 2)
            for (std::size_t i = 1; i < b.size(); i += 2)
                b[i] &= 3;
        f->planes[p] = {b.data(), static_cast<std::ptrdiff_t>(w * bytes), w, h, 1, bytes};
        f->components[p] = {p, 0};
    }
    f->storage = storage;
    return f;
}

// The CPU cost of sending a new picture's planes to the GPU (with a draw of one pixel, so the
// upload is not deferred), in units of copying the same bytes once with memcpy.
void BM_UploadDecodedPicture(benchmark::State& state) {
    Gl& g = Gl::shared();
    const auto picture =
        decodedPicture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::size_t total = 0;
    for (int p = 0; p < 3; ++p)
        total += static_cast<std::size_t>(picture->planes[p].stride) * picture->planes[p].height;
    std::vector<std::uint8_t> copy(total);
    double uploadCpu = 0, copyCpu = 0;
    for (auto _ : state) {
        const double c0 = processCpuSeconds();
        g.renderer->render(Image::fromVideoFrame(std::make_shared<VideoFrame>(*picture)),
                           {0, 0, 1, 1}, g.targetFbo);
        glFinish();
        const double c1 = processCpuSeconds();
        std::size_t at = 0;
        for (int p = 0; p < 3; ++p) {
            const std::size_t n =
                static_cast<std::size_t>(picture->planes[p].stride) * picture->planes[p].height;
            std::memcpy(copy.data() + at, picture->planes[p].data, n);
            at += n;
        }
        benchmark::DoNotOptimize(copy.data());
        const double c2 = processCpuSeconds();
        uploadCpu += c1 - c0;
        copyCpu += c2 - c1;
    }
    state.counters["cpu_copy_equivalents"] = uploadCpu / copyCpu;
    state.counters["upload_cpu_ms"] = 1000 * uploadCpu / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_UploadDecodedPicture)
    ->ArgNames({"shiftY", "depth"})
    ->Args({0, 10})
    ->Args({0, 8})
    ->Args({1, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_SceneStillBgraLayers)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SceneVideoNv12Layers)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_MAIN();
