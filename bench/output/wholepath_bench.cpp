// The whole output path on a private 1920x1080 Xvfb at 60 Hz: one player window with its real
// view controller, playback manager and frame-source tree. Figures, each against a baseline of
// the same run:
// - main-thread work per refresh (all but the GL draw) of a four-layer show, as a fraction of
//   the refresh period and against the same window with an empty show;
// - process CPU while one output shows a still for 10 s, as a fraction of one core, with the
//   refreshes the main thread got per display refresh and the pictures drawn meanwhile;
// - one output playing a 1080p30 clip for 20 s: refreshes missed, pictures handed over and
//   presented per refresh, main-thread time per refresh, and process CPU against
//   `ffmpeg -i clip -f null -` decoding the same clip in the same run.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/player/Fixtures.h"
#include "output/wholepath/RefreshRecorder.h"
#include "output/wholepath/WholePathFixture.h"

using namespace tolvane;
using namespace tolvane::output;

namespace {

// One refresh of the 60 Hz screen in seconds; every "fraction_of_period" counter divides a
// per-refresh time by it, so 0.5 means half of a 16.7 ms refresh.
constexpr double kPeriod = 1.0 / 60;

// Reads any POSIX clock as seconds; it is used for wall time (CLOCK_MONOTONIC) as well as for
// thread and process CPU time.
double cpuTime(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// User plus system CPU of child processes that have been waited for, so it grows only once
// std::system has returned and ffmpeg has been reaped.
double childrenCpuTime() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Runs a nested Qt event loop rather than sleeping, so timers and display-link callbacks keep
// being delivered during the wait; the duration is truncated to whole milliseconds.
void runFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Times the main thread's work at each refresh of a window: the first observer runs before
// the window's content, the second after it.
class RefreshTiming final {
  public:
    // Hiding and showing the content around adding end_ puts end_ before the content in
    // registration order, so each refresh runs start_, then the content, then end_.
    RefreshTiming(PlayerWindow& window, PlaybackWindowContent& content)
        : window_(window), content_(content), link_(window.displayLink()) {
        // Observers run newest first: the end mark goes in before the content, the start
        // mark after it.
        content_.windowHidden(window_);
        link_.addObserver(end_);
        content_.windowShown(window_);
        link_.addObserver(start_);
    }
    // Both marks must leave the display link before this object goes, or the link would call into
    // freed marks; a RefreshTiming must not outlive its window.
    ~RefreshTiming() {
        link_.removeObserver(start_);
        link_.removeObserver(end_);
    }

    // Drops the samples only; a start mark already taken still pairs with the next end mark.
    void reset() {
        wall.clear();
        cpu.clear();
    }
    std::vector<double> wall;
    std::vector<double> cpu;

  private:
    struct Mark final : DisplayLinkVSyncObserver {
        RefreshTiming* timing;
        bool start;
        Mark(RefreshTiming* t, bool s) : timing(t), start(s) {}
        // An end mark without a pending start (wallStart_ zero) is ignored, and a pair resets
        // wallStart_, so each start yields at most one sample. An end that comes first after
        // construction adds nothing.
        void displayLinkDidVSync(DisplayLink&) override {
            const double w = cpuTime(CLOCK_MONOTONIC), c = cpuTime(CLOCK_THREAD_CPUTIME_ID);
            if (start) {
                timing->wallStart_ = w;
                timing->cpuStart_ = c;
            } else if (timing->wallStart_ > 0) {
                timing->wall.push_back(w - timing->wallStart_);
                timing->cpu.push_back(c - timing->cpuStart_);
                timing->wallStart_ = 0;
            }
        }
    };
    PlayerWindow& window_;
    PlaybackWindowContent& content_;
    DisplayLink& link_;
    Mark start_{this, true};
    Mark end_{this, false};
    double wallStart_ = 0;
    double cpuStart_ = 0;
};

// An empty sample set gives 0, so a run with no refreshes reports zeros rather than dividing by
// zero.
double mean(const std::vector<double>& v) {
    return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}
// Takes the sample at index floor(p·(n−1)) of a sorted copy. With 100 samples, p = 0.99 gives
// index 98, the second largest, and p = 1 gives the largest.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// One window on a private 1920x1080 screen, made once for all the benchmarks.
class Rig final : public output::testing::WholePathTest {
  public:
    // Empty: the fixture is used only for its display, windows and managers.
    void TestBody() override {}

    // The first call starts the 1920x1080, 24-bit display and opens the windows. A failure throws
    // out of the benchmark instead of measuring without a screen.
    static Rig& shared() {
        if (!instance) {
            instance = std::make_unique<Rig>();
            if (!instance->startDisplay("1920x1080x24", false) || !instance->openWindows()) {
                throw std::runtime_error("the display or the window could not be opened");
            }
        }
        return *instance;
    }
    // Reset by main() after the runs, so the windows and the display go before static destruction.
    static inline std::unique_ptr<Rig> instance;

    // Wraps the composition record in a screen state and applies it to the first output's manager.
    void show(const model::CompositionState& record) {
        state::GScreenState s;
        s.compstate = record;
        manager(0).apply(s, false);
    }
    // Waits for one more presented picture than before, within runUntil's limit of 20. It then
    // lets a further second pass so start-up work is out of the samples that follow.
    void waitForPicture() {
        auto& view = content(0).sceneView();
        const std::uint64_t before = view.presentedCount();
        output::testing::runUntil([&] { return view.presentedCount() > before; }, 20);
        runFor(1);
    }
    using WholePathTest::addMedium;
    using WholePathTest::addStill;
    using WholePathTest::content;
    using WholePathTest::windows;
};

// An opaque layer unless an alpha is given.
model::LayerState layer(model::LayerKind kind, const std::string& media, double alpha = 1) {
    auto s = output::testing::mediaLayer(kind, media);
    s.alpha = alpha;
    return s;
}

// All four layers play the same clip; three are at half alpha.
void BM_RefreshLoop_FourLayerShow(benchmark::State& state) {
    Rig& rig = Rig::shared();
    rig.addMedium("counter.mov", media::testing::counterClip12s());
    RefreshTiming timing(*rig.windows->playerWindows()[0], rig.content(0));
    for (auto _ : state) {
        // Baseline: the same window's refreshes with an empty show.
        rig.show(output::testing::showRecord({{"empty", {}}}));
        // One second for the empty show to settle, then five seconds of samples for the baseline.
        runFor(1);
        timing.reset();
        runFor(5);
        const double emptyCpu = mean(timing.cpu);

        rig.show(output::testing::showRecord(
            {{"four",
              {{"a", layer(model::LayerKind::videoFile, "counter.mov")},
               {"b", layer(model::LayerKind::videoFile, "counter.mov", 0.5)},
               {"c", layer(model::LayerKind::videoFile, "counter.mov", 0.5)},
               {"d", layer(model::LayerKind::videoFile, "counter.mov", 0.5)}}}}));
        rig.waitForPicture();
        timing.reset();
        runFor(10);
        state.counters["refreshes"] = static_cast<double>(timing.cpu.size());
        // Samples over the 10 s window; near 60 when the main thread sees every refresh.
        state.counters["callbacks_per_second"] = static_cast<double>(timing.cpu.size()) / 10;
        state.counters["cpu_fraction_of_period"] = mean(timing.cpu) / kPeriod;
        state.counters["wall_fraction_of_period"] = mean(timing.wall) / kPeriod;
        state.counters["wall_p99_fraction_of_period"] = percentile(timing.wall, 0.99) / kPeriod;
        // Guards against a baseline with no samples.
        state.counters["cpu_vs_empty_show"] = emptyCpu > 0 ? mean(timing.cpu) / emptyCpu : 0;
    }
}
// One iteration only: each takes about 17 s of real time.
BENCHMARK(BM_RefreshLoop_FourLayerShow)->Iterations(1)->Unit(benchmark::kSecond);

void BM_StillFor10s_ProcessCpu(benchmark::State& state) {
    Rig& rig = Rig::shared();
    QImage still(1920, 1080, QImage::Format_RGB32);
    still.fill(qRgb(40, 90, 160));
    rig.addStill("still.png", still);
    for (auto _ : state) {
        rig.show(output::testing::showRecord(
            {{"still", {{"s", layer(model::LayerKind::imageFile, "still.png")}}}}));
        rig.waitForPicture();
        auto& view = rig.content(0).sceneView();
        output::testing::RefreshRecorder recorder(rig.windows->playerWindows()[0]->displayLink(),
                                                  view);
        // Lets the recorder take at least one vblank, so that back() below has an element.
        runFor(0.1);
        const std::size_t callbacks = recorder.vblanks.size();
        // The display's own refresh counter at the start. The difference later counts refreshes
        // the main thread was never called for as well.
        const std::uint64_t first = recorder.vblanks.back().counter;
        const std::uint64_t draws = view.drawCount();
        const double cpu = cpuTime(CLOCK_PROCESS_CPUTIME_ID), wall = cpuTime(CLOCK_MONOTONIC);
        runFor(10);
        // Process CPU over wall time, so a value above 1 means more than one core busy on average.
        state.counters["process_cpu_fraction_of_core"] =
            (cpuTime(CLOCK_PROCESS_CPUTIME_ID) - cpu) / (cpuTime(CLOCK_MONOTONIC) - wall);
        const double refreshes = static_cast<double>(recorder.vblanks.back().counter - first);
        state.counters["refreshes"] = refreshes;
        // Below 1 when callbacks were missed.
        state.counters["callbacks_per_refresh"] =
            static_cast<double>(recorder.vblanks.size() - callbacks) / refreshes;
        // Pictures drawn during the 10 s. For a still that was already shown, this tells whether
        // it is drawn again.
        state.counters["pictures_handed"] = static_cast<double>(view.drawCount() - draws);
    }
}
BENCHMARK(BM_StillFor10s_ProcessCpu)->Iterations(1)->Unit(benchmark::kSecond);

// Makes the 24 s, 30 fps clip once and keeps it in the fixture directory for later runs.
std::string hdClip() {
    const std::filesystem::path target =
        std::filesystem::path(TOLVANE_MEDIA_FIXTURE_DIR) / "hd1080p30-24s.mp4";
    if (!std::filesystem::exists(target)) {
        std::filesystem::create_directories(target.parent_path());
        // Encodes into a temporary file and renames it only on success, so an interrupted encode
        // leaves nothing for exists() to accept.
        const std::string temporary = target.string() + ".tmp.mp4";
        const std::string command =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
            "testsrc2=s=1920x1080:r=30:d=24 -c:v libx264 -preset veryfast -g 30 -pix_fmt "
            "yuv420p '" +
            temporary + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("cannot make the 1080p clip: " + command);
        }
        std::filesystem::rename(temporary, target);
    }
    return target.string();
}

void BM_Play1080p30For20s_MissedAndCpuVsFfmpeg(benchmark::State& state) {
    Rig& rig = Rig::shared();
    const std::string clip = hdClip();
    rig.addMedium("hd.mp4", clip);
    auto& view = rig.content(0).sceneView();
    for (auto _ : state) {
        // Baseline: ffmpeg decoding the same clip, as CPU seconds per second of clip.
        const double before = childrenCpuTime();
        const std::string decode =
            "ffmpeg -nostdin -hide_banner -loglevel error -i '" + clip + "' -f null -";
        if (std::system(decode.c_str()) != 0) {
            // No decoder baseline means no ratio, so the whole benchmark is skipped.
            state.SkipWithError("ffmpeg failed");
            return;
        }
        const double ffmpegPerSecond = (childrenCpuTime() - before) / 24;

        rig.show(output::testing::showRecord(
            {{"hd", {{"v", layer(model::LayerKind::videoFile, "hd.mp4")}}}}));
        rig.waitForPicture();
        output::testing::RefreshRecorder recorder(rig.windows->playerWindows()[0]->displayLink(),
                                                  view);
        RefreshTiming timing(*rig.windows->playerWindows()[0], rig.content(0));
        // Warm-up so the recorder has a vblank. timing.reset() then drops the samples taken in it.
        runFor(0.1);
        timing.reset();
        const std::uint64_t presented = view.presentedCount();
        const std::uint64_t handed = view.drawCount();
        const std::size_t callbacks = recorder.vblanks.size();
        const double cpu = cpuTime(CLOCK_PROCESS_CPUTIME_ID), wall = cpuTime(CLOCK_MONOTONIC);
        const std::uint64_t first = recorder.vblanks.back().counter;
        runFor(20);
        const double seconds = cpuTime(CLOCK_MONOTONIC) - wall;
        const double playerPerSecond = (cpuTime(CLOCK_PROCESS_CPUTIME_ID) - cpu) / seconds;
        const auto& v = recorder.vblanks;
        // Sums the gaps in the display counter between consecutive callbacks, the 0.1 s warm-up
        // included. Counters 10, 11, 13 give 0 + 1 = 1 missed refresh.
        std::uint64_t unseen = 0;
        for (std::size_t i = 1; i < v.size(); ++i) {
            unseen += v[i].counter - v[i - 1].counter - 1;
        }
        const double pictures = static_cast<double>(view.presentedCount() - presented);
        // A 30 fps clip on a 60 Hz screen brings one new picture every two refreshes, so 1200
        // refreshes in 20 s make 600 pictures due.
        const double due = static_cast<double>(v.back().counter - first) / 2;
        const double refreshes = static_cast<double>(v.back().counter - first);
        state.counters["refreshes"] = refreshes;
        state.counters["callbacks_per_refresh"] =
            static_cast<double>(v.size() - callbacks) / refreshes;
        state.counters["pictures_handed"] = static_cast<double>(view.drawCount() - handed);
        state.counters["presented_per_refresh"] = pictures / refreshes;
        state.counters["main_wall_p99_fraction_of_period"] =
            percentile(timing.wall, 0.99) / kPeriod;
        // A percentile of 1 is the largest sample, the worst refresh.
        state.counters["main_wall_max_fraction_of_period"] = percentile(timing.wall, 1) / kPeriod;
        state.counters["main_cpu_fraction_of_period"] = mean(timing.cpu) / kPeriod;
        state.counters["refreshes_main_thread_missed"] = static_cast<double>(unseen);
        state.counters["frames_due"] = due;
        state.counters["frames_presented"] = pictures;
        state.counters["process_cpu_fraction_of_core"] = playerPerSecond;
        state.counters["ffmpeg_cpu_fraction_of_core"] = ffmpegPerSecond;
        state.counters["cpu_vs_ffmpeg"] = playerPerSecond / ffmpegPerSecond;
    }
}
BENCHMARK(BM_Play1080p30For20s_MissedAndCpuVsFfmpeg)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Destroys the windows, the application and the display while the benchmark library and
    // statics still exist.
    Rig::instance.reset();
    benchmark::Shutdown();
    return 0;
}
