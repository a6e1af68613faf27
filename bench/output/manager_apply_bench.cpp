// Main-thread cost of applying a screen state that re-sends a 500-slide show with one layer's
// opacity changed, as the controller does after every edit: the state is applied and merged
// into the stored state, and the main queue's follow-up work runs. Reported as a fraction of a
// 60 Hz period ("period_fraction") in thread CPU time, and against decoding the same state
// from its JSON text, measured just before in the same run ("vs_decode"). The variant with
// argument 0 does not store the state, which shows the store's share.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/ManualMainQueue.h"
#include "base/UserDefaults.h"
#include "base/coding/Json.h"
#include "model/Composition.h"
#include "output/manager/FolderContainer.h"
#include "output/manager/PlaybackManager.h"
#include "playback/MediaFrameSourceFactory.h"
#include "playback/PlaybackEnvironment.h"
#include "state/PlaybackPersistance.h"

using namespace tolvane;
using tolvane::output::testing::FolderContainer;
namespace fs = std::filesystem;

namespace {

// Every "period_fraction" counter divides a per-call CPU time by this period of about 16.67 ms, so
// 4.2 ms reads as roughly 0.25.
constexpr double kPeriod = 1.0 / 60;
constexpr int kSlides = 500;

// Only CPU time used by the calling thread is counted, so waiting, or work on other threads such
// as saving, is excluded. For example, tv_sec 2 and tv_nsec 500000000 give 2.5.
double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Slide i holds a single image layer "layer" + i showing picture i.png. The optional item, slide
// and overlay containers are all emplaced, so they are present even when empty.
model::CompositionState show(double firstAlpha) {
    model::CompositionState record;
    record.items.emplace();
    record.slide.emplace();
    for (int i = 1; i <= kSlides; ++i) {
        const std::string n = std::to_string(i);
        model::LayerState layer;
        layer.kind = model::LayerKind::imageFile;
        layer.media = "picture" + n + ".png";
        layer.name = "Picture " + n;
        // Only slide 1's layer takes firstAlpha, so two shows built with different arguments
        // differ in exactly one value.
        layer.alpha = i == 1 ? firstAlpha : 1.0;
        layer.saturation = 1.1;
        layer.fillMode = model::Inheritable<model::FillMode>::set(model::FillMode::aspectFill);
        layer.end = model::LayerEnding::showLastFrame;
        model::SlideState slide;
        slide.name = "Slide " + n;
        slide.bases.emplace();
        slide.bases->insert("layer" + n);
        // The base table is keyed by the same layer id that was just added to bases.
        slide.base = model::SlideState::BaseTable{{"layer" + n, layer}};
        record.items->insert(model::ItemID::forSlide("slide" + n));
        (*record.slide)["slide" + n] = slide;
    }
    record.overlays.emplace();
    return record;
}

state::GScreenState screenState(double firstAlpha) {
    state::GScreenState s;
    s.compstate = show(firstAlpha);
    s.slideNumber = 1;
    s.screenID = "main";
    s.saturation = 1.0;
    return s;
}

// One output over a 500-slide show whose media are all at hand.
struct Output {
    // The main queue is installed before anything that takes it. One one-byte file per picture is
    // written before the manager exists, so every layer's media can be found. The process id in
    // the folder name keeps concurrent runs from sharing files.
    Output() {
        base::MainQueue::install(&queue);
        folder =
            fs::temp_directory_path() / ("tolvane-manager-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder / "media");
        for (int i = 1; i <= kSlides; ++i) {
            std::ofstream(folder / "media" / ("picture" + std::to_string(i) + ".png")) << "x";
        }
        base::UserDefaults::Options d;
        d.folder = folder / "config";
        d.mainQueue = &queue;
        d.watchForOutsideChanges = false;
        defaults = std::make_unique<base::UserDefaults>(d);
        defaults->registerDefaults({{"autoResumeEnabled", true}});
        environment = std::make_unique<playback::PlaybackEnvironment>(
            playback::PlaybackEnvironment::Options{defaults.get(), nullptr});
        state::PlaybackPersistance::Options p;
        p.directory = folder / "PlaybackState";
        p.mainQueue = &queue;
        p.defaults = defaults.get();
        store = std::make_unique<state::PlaybackPersistance>(p);

        playback::MediaFrameSourceFactory::Options f;
        f.player.clock = &queue.clock();
        output::PlaybackManagerServices s;
        s.frameSources = {std::make_shared<playback::MediaFrameSourceFactory>(f),
                          &base::NotificationCenter::defaultCenter(), &queue, &queue.clock()};
        s.environment = environment.get();
        s.persistence = store.get();
        s.cleanCaches = [](bool, bool) {};
        auto container = std::make_shared<FolderContainer>(folder / "media");
        s.processMediaContainer = [container] { return container; };
        manager = output::PlaybackManager::make(
            model::Composition::make(container, nullptr, model::CompositionState{}), 0, s);
        manager->apply(screenState(1.0), true);
        queue.runUntilIdle();
    }
    // Teardown runs in dependency order. The manager goes first, then the queue is drained so work
    // it posted still runs. Pending saves finish before the store is destroyed. The error_code
    // overload of remove_all keeps a failed delete from throwing out of the destructor.
    ~Output() {
        manager.reset();
        queue.runUntilIdle();
        store->waitForSaveQueue();
        store.reset();
        base::MainQueue::install(nullptr);
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // Members are destroyed in reverse declaration order, so the queue, declared first, outlives
    // every object that holds a pointer to it.
    base::ManualMainQueue queue;
    fs::path folder;
    std::unique_ptr<base::UserDefaults> defaults;
    std::unique_ptr<playback::PlaybackEnvironment> environment;
    std::unique_ptr<state::PlaybackPersistance> store;
    std::shared_ptr<output::PlaybackManager> manager;
};

// BM_DecodeScreenState sets this value and BM_ApplyOneOpacityChange reads it. That works because
// the decode benchmark is registered, and so runs, first. While the value is still 0, vs_decode
// reports 0.
double decodeSeconds = 0;

void BM_DecodeScreenState(benchmark::State& state) {
    // The text is encoded once, outside the timed loop, with alpha 0.5, the same as one of the
    // states that get applied. Only parsing and decoding are timed.
    const auto text = base::coding::writeJson(base::coding::encode(screenState(0.5)));
    double cpu = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        auto value = base::coding::parseJson(text.value());
        auto decoded = base::coding::decode<state::GScreenState>(*value);
        benchmark::DoNotOptimize(decoded);
        cpu += threadSeconds() - start;
    }
    // The average CPU time per decode, in seconds.
    decodeSeconds = cpu / static_cast<double>(state.iterations());
    state.counters["us_per_decode"] = decodeSeconds * 1e6;
    state.counters["period_fraction"] = decodeSeconds / kPeriod;
    state.counters["json_bytes"] = static_cast<double>(text.value().size());
}

void BM_ApplyOneOpacityChange(benchmark::State& state) {
    const bool persist = state.range(0) != 0;
    Output output;
    // The loop alternates between these two states, so each apply changes slide 1's opacity. The
    // first apply goes from 1.0 to 0.5, and later ones switch between 0.5 and 0.25.
    const state::GScreenState states[2] = {screenState(0.5), screenState(0.25)};
    std::size_t turn = 0;
    double cpu = 0;
    for (auto _ : state) {
        const state::GScreenState& next = states[turn++ % 2];
        const double start = threadSeconds();
        output.manager->apply(next, persist);
        // Draining the queue inside the timed span charges the follow-up work that apply posts to
        // the measurement.
        output.queue.runUntilIdle();
        cpu += threadSeconds() - start;
    }
    const double perApply = cpu / static_cast<double>(state.iterations());
    state.counters["us_per_apply"] = perApply * 1e6;
    state.counters["period_fraction"] = perApply / kPeriod;
    state.counters["vs_decode"] = decodeSeconds > 0 ? perApply / decodeSeconds : 0;
    // This reports the loaded slide count, which is 500 once the show has been applied.
    state.counters["slides"] = static_cast<double>(output.manager->composition()->slides().size());
}

}  // namespace

// MinTime keeps each benchmark running for at least this many seconds, so the averages cover many
// iterations.
BENCHMARK(BM_DecodeScreenState)->MinTime(1.0);
// 1: stored as a controller's state is; 0: not stored, as a resumed state.
BENCHMARK(BM_ApplyOneOpacityChange)->Arg(1)->Arg(0)->MinTime(2.0);
BENCHMARK_MAIN();
