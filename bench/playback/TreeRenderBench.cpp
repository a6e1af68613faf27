// GL render time of an output frame made by the whole frame-source tree (root source,
// compositing, slide queue and overlay layers) against the four-layer still scene of the image
// benchmark, built by hand as one recipe by the same code, rendered on the same context in the
// same run. "tree_vs_hand" is the median of the per-frame ratios ("tree_vs_hand_cpu": the
// ratio of the process CPU time of all renders of each); "tree_vs_stages_by_hand"
// compares with the processing stages each layer and the output ask for, chained by hand, which
// isolates what the tree itself adds; "tree_vs_srgb_grading" with the hand-built scene grading
// its top layer without the trip into linear light (a slightly different picture), which shows
// what that trip costs. "picture_difference" is the largest difference of a colour component
// between the tree's picture and the hand-built one: the graded layer's own final colour curve,
// which the tree applies and the hand-built scene leaves out, clears the negative colour that
// grading leaves in dark pixels. The *_passes counters count the renderer's passes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "GlBench.h"
#include "SceneRecipe.h"
#include "ShowSupport.h"
#include "image/ChromaKey.h"
#include "image/ImageHelpers.h"
#include "image/gl/GlRenderer.h"
#include "playback/ImageStages.h"

using namespace tolvane;
using namespace tolvane::image;
using namespace tolvane::playback::bench;

namespace {

constexpr int kW = image::bench::kSceneWidth, kH = image::bench::kSceneHeight;

// The scene by hand with its top layer graded as stored, without linear light.
Image srgbGradedScene(const Image& still, const FinalColorParameters& curve) {
    Image out = still.compositedOver(Image::constantColor({0, 0, 0, 1}));
    out = still.blended(BlendMode::multiply, out);
    out = applyingChromaKey(still, ChromaKeyColor::green).compositedOver(out);
    const Image graded =
        applyingColorControls(applyingVibrance(still, 0.4), 1.2, 0.02, 1.1)
            .composited(CompositeOp::sourceIn, Image::constantColor({0, 0, 0, 0.9f}));
    out = graded.compositedOver(out);
    return out.cropped({0, 0, kW, kH}).finalColor(curve);
}

void BM_TreeAgainstHandBuiltScene(benchmark::State& state) {
    std::string error;
    GlTarget target(kW, kH, GL_RGBA16F, GL_HALF_FLOAT, error);
    if (!target.context) {
        state.SkipWithError(("no GL context: " + error).c_str());
        return;
    }
    gl::GlRenderer renderer;
    const GLuint fbo = target.framebuffer;

    auto media = std::make_shared<tolvane::media::ImageMedia>(patternStill(kW, kH));
    model::LayerState multiplied = still("multiplied.png");
    multiplied.blend = model::LayerBlending::multiply;
    model::LayerState keyed = still("keyed.png");
    keyed.transparent = model::LayerTransparency::chromaKeyGreen;
    model::LayerState graded = still("graded.png");
    graded.vibrance = 0.4;
    graded.saturation = 1.2;
    graded.brightness = 0.02;
    graded.contrast = 1.1;
    graded.alpha = 0.9;
    SlideShow show(1, {{"1graded", graded}, {"2keyed", keyed}, {"3multiplied", multiplied}}, media);
    playback::CanvasInfo canvas = show.player->canvasInfo();
    canvas.playerInfo.curve.master.middle = 1.1f;
    show.player->setCanvasInfo(canvas);
    show.refresh();
    const Image tree = *show.player->currentFrame->image;
    const auto curve = playback::outputProcessingSettings(canvas.playerInfo).finalColor;
    const Image& picture = media->image();
    const Image hand = image::bench::fourLayerScene({picture, picture, picture, picture}, curve);
    const Image srgbGraded = srgbGradedScene(picture, curve);

    // The same per-layer and output stages the show asks for, chained by hand.
    const Rect screen{0, 0, kW, kH};
    auto stage = [&](const model::LayerState& record) {
        return playback::stages::all(
            media->image(), playback::layerProcessingSettings(&record, canvas.playerInfo), screen);
    };
    const Image black = Image::constantColor({0, 0, 0, 1});
    Image chain = stage(still("base.png")).compositedOver(black);
    chain = stage(multiplied).blended(BlendMode::multiply, chain);
    chain = stage(keyed).compositedOver(chain);
    chain = stage(graded).compositedOver(chain);
    const Image stagesByHand =
        playback::stages::all(chain, playback::outputProcessingSettings(canvas.playerInfo), screen)
            .compositedOver(black)
            .cropped(screen);
    // Wall time of one render; its process CPU time (the rasteriser's threads included) is
    // added to `cpu`, which a loaded machine disturbs less.
    auto renderOnce = [&](const Image& image, double* cpu = nullptr) {
        const double c0 = processCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        renderer.render(image, {0, 0, kW, kH}, fbo);
        glFinish();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (cpu) {
            *cpu += processCpuSeconds() - c0;
        }
        return wall;
    };
    renderOnce(tree);
    const int treePasses = renderer.lastStats().passes;
    renderOnce(hand);
    const int handPasses = renderer.lastStats().passes;
    renderOnce(stagesByHand);
    const int stagesPasses = renderer.lastStats().passes;
    renderOnce(srgbGraded);
    const FloatRaster treePicture = renderer.renderToRaster(tree, screen);
    const FloatRaster handPicture = renderer.renderToRaster(hand, screen);
    float difference = 0;
    for (std::size_t i = 0; i < treePicture.rgba.size() && i < handPicture.rgba.size(); ++i) {
        difference = std::max(difference, std::fabs(treePicture.rgba[i] - handPicture.rgba[i]));
    }
    std::vector<double> ratios, stageRatios, srgbRatios;
    double treeSeconds = 0, handSeconds = 0, treeCpu = 0, handCpu = 0;
    for (auto _ : state) {
        const double t = renderOnce(tree, &treeCpu);
        const double h = renderOnce(hand, &handCpu);
        const double b = renderOnce(stagesByHand);
        const double g = renderOnce(srgbGraded);
        ratios.push_back(t / h);
        stageRatios.push_back(t / b);
        srgbRatios.push_back(t / g);
        treeSeconds += t;
        handSeconds += h;
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(stageRatios.begin(), stageRatios.end());
    std::sort(srgbRatios.begin(), srgbRatios.end());
    state.counters["tree_vs_hand"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    // Against the same stages chained by hand: what the tree itself adds.
    state.counters["tree_vs_hand_cpu"] = handCpu > 0 ? treeCpu / handCpu : 0;
    state.counters["tree_vs_stages_by_hand"] =
        stageRatios.empty() ? 0 : stageRatios[stageRatios.size() / 2];
    state.counters["tree_vs_srgb_grading"] =
        srgbRatios.empty() ? 0 : srgbRatios[srgbRatios.size() / 2];
    state.counters["picture_difference"] = difference;
    state.counters["stages_by_hand_passes"] = stagesPasses;
    state.counters["tree_passes"] = treePasses;
    state.counters["hand_passes"] = handPasses;
    state.counters["tree_ms"] = 1000 * treeSeconds / static_cast<double>(state.iterations());
    state.counters["hand_ms"] = 1000 * handSeconds / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_TreeAgainstHandBuiltScene)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_MAIN();
