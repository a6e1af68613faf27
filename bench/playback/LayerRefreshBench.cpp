// Main-thread cost of one refresh of a four-layer show (a 1080p video, a still, a blank and a
// still with every processing stage switched on), building the frame recipes only: nothing is
// rendered. Reported as a fraction of a 60 Hz refresh period ("period_fraction"), measured in
// thread CPU time in the same run.
//
// The video layer's base stands in for the video output: it hands over a new 1080p picture
// (the decoder's planes, as the video source wraps them) at every refresh, so the layer
// processes a new frame each time. "steady" is a show as it plays: the stills have shown their
// picture and bring nothing new. "every layer" processes all four layers at every refresh, as
// when the controller changes a setting of each layer at each refresh.
#include <benchmark/benchmark.h>

#include <time.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/ManualMainQueue.h"
#include "image/PixelBuffer.h"
#include "image/VideoFrame.h"
#include "media/container/ImageMedia.h"
#include "model/Composition.h"
#include "model/Layer.h"
#include "playback/FrameSourceLayer.h"
#include "playback/MediaFrameSourceFactory.h"

using namespace tolvane;
using namespace tolvane::playback;

namespace {

constexpr double kPeriod = 1.0 / 60;

double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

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
        return Frame{image::Image::fromVideoFrame(planes_), false, false,
                     model::LayerBlending::normal};
    }

  private:
    std::shared_ptr<const image::VideoFrame> planes_;
};

// Finds every medium as a file and decodes stills at once.
class StillsContainer : public model::MediaContainerServices {
  public:
    StillsContainer() {
        auto pixels = image::PixelBuffer::make(1920, 1080, image::PixelFormat::rgba8);
        still_ = std::make_shared<media::ImageMedia>(pixels);
    }
    model::MediaCachePolicy cachePolicy() const override {
        return model::MediaCachePolicy::persistent;
    }
    void cancelDownloadTask() override {}
    std::shared_ptr<model::MediaContainerServices> makeContainer(
        model::MediaCachePolicy) const override {
        return std::make_shared<StillsContainer>();
    }
    std::optional<model::MediaURL> loadMediaForCheck(const model::MediaName&,
                                                     model::LayerKind) override {
        return model::MediaURL::forFile("/");
    }
    std::optional<model::MediaLoadResult> downloadResult(const model::MediaName&,
                                                         model::LayerKind) override {
        return std::nullopt;
    }
    // An existing path, so the still's source is made.
    std::filesystem::path fileURL(const model::MediaName&) const override { return "/"; }
    void requestImageMedia(const model::MediaName&, ImageCompletion completion) override {
        completion(still_);
    }

  private:
    std::shared_ptr<media::ImageMedia> still_;
};

model::LayerState visible(model::LayerState s) {
    s.visibleOn = std::map<std::string, bool>{{"s1", true}};
    return s;
}

model::LayerState everyStage() {
    model::LayerState s = visible({});
    s.kind = model::LayerKind::imageFile;
    s.media = "still.png";
    s.videoDelay = 50;
    s.transparent = model::LayerTransparency::chromaKeyGreen;
    s.orient = model::OrientationOptions::horizontalMirror();
    s.layout = model::LayerLayout::rectBox;
    s.rectBox = model::LayerRect{-0.8, -1.2, 0.7, 1.1};
    s.fillMode = model::Inheritable<model::FillMode>::set(model::FillMode::aspectFill);
    s.blurType = model::BlurType::lens;
    s.blurRadius = 0.05;
    s.blurBorder = model::BlurBorder::stretch;
    s.alpha = 0.8;
    s.temp = 0.2;
    s.tint = 0.1;
    s.vibrance = 0.3;
    s.saturation = 1.2;
    s.brightness = 0.05;
    s.contrast = 1.1;
    model::GammaCurve curve;
    curve.master.middle = 1.2f;
    curve.red.white = 0.9f;
    s.gamma = curve;
    s.blend = model::LayerBlending::screen;
    return s;
}

struct Show {
    Show() {
        base::MainQueue::install(&queue);
        model::LayerState still = visible({});
        still.kind = model::LayerKind::imageFile;
        still.media = "still.png";
        model::LayerState blank = visible({});
        blank.kind = model::LayerKind::blank;
        model::CompositionState record;
        record.items.emplace();
        record.overlays.emplace();
        record.overlay.emplace();
        for (const auto& [id, layer] :
             std::map<std::string, model::LayerState>{{"1video", visible({})},
                                                      {"2still", still},
                                                      {"3blank", blank},
                                                      {"4every", everyStage()}}) {
            record.overlays->insert(id);
            (*record.overlay)[id] = layer;
        }
        composition =
            model::Composition::make(std::make_shared<StillsContainer>(), nullptr, record);
        MediaFrameSourceFactory::Options options;
        options.player.clock = &queue.clock();
        factory = std::make_shared<MediaFrameSourceFactory>(options);
        FrameSourceLayer::Services services{factory, &base::NotificationCenter::defaultCenter(),
                                            &queue, &queue.clock()};
        canvas.rect = {0, 0, 1920, 1080};
        canvas.slideID = "s1";
        for (const auto& [id, layer] : composition->overlayLayers()) {
            auto base = id == "1video" ? std::make_shared<DecodedVideoStandIn>() : nullptr;
            auto source = FrameSourceLayer::make(base, layer, services);
            source->setCanvasInfo(canvas);
            source->setVolume(1);
            source->setRate(1);
            layers.push_back(source);
        }
        // The stills hand over their one picture; the delay line fills.
        for (int i = 0; i < 10; ++i) {
            refresh(false);
        }
    }
    ~Show() {
        layers.clear();
        composition.reset();
        base::MainQueue::install(nullptr);
    }

    void refresh(bool everyLayerChanged) {
        hostTime += kPeriod;
        for (const auto& layer : layers) {
            if (everyLayerChanged) {
                // A different canvas makes the layer process its picture again.
                canvas.measuredRefreshRate = canvas.measuredRefreshRate == 60 ? 60.0001 : 60;
                layer->setCanvasInfo(canvas);
            }
            layer->vsync(hostTime);
            benchmark::DoNotOptimize(layer->acquireFrame(hostTime));
        }
    }

    base::ManualMainQueue queue;
    std::shared_ptr<model::Composition> composition;
    std::shared_ptr<MediaFrameSourceFactory> factory;
    std::vector<std::shared_ptr<FrameSourceLayer>> layers;
    CanvasInfo canvas;
    double hostTime = 100;
};

void refreshes(benchmark::State& state, bool everyLayer) {
    Show show;
    double cpu = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        show.refresh(everyLayer);
        cpu += threadSeconds() - start;
    }
    const double perRefresh = cpu / static_cast<double>(state.iterations());
    state.counters["us_per_refresh"] = perRefresh * 1e6;
    state.counters["period_fraction"] = perRefresh / kPeriod;
}

void BM_FourLayerRefresh_Steady(benchmark::State& state) {
    refreshes(state, false);
}
void BM_FourLayerRefresh_EveryLayer(benchmark::State& state) {
    refreshes(state, true);
}

}  // namespace

BENCHMARK(BM_FourLayerRefresh_Steady);
BENCHMARK(BM_FourLayerRefresh_EveryLayer);
BENCHMARK_MAIN();
