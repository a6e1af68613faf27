// Main-thread cost of handing one new frame to a player window's render thread, against the
// least any hand-over can cost (keeping a copy of the frame), in the same run. The hand-over
// is measured bare (a thread taking the pictures as fast as they come) and through a real scene
// view whose render thread draws each picture with OpenGL on a private Xvfb.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QWindow>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "output/XvfbServer.h"
#include "output/render/LatestJobSlot.h"
#include "output/render/SceneRenderer.h"
#include "output/render/SceneSurfaceFormat.h"
#include "output/render/SceneView.h"
#include "playback/Frame.h"

using namespace tolvane;

namespace {

constexpr int kW = 1920, kH = 1080;

playback::Frame outputFrame(int i) {
    playback::Frame frame;
    frame.image =
        image::Image::constantColor({(i % 256) / 255.0f, 0.5f, 0.25f, 1}).cropped({0, 0, kW, kH});
    return frame;
}

void BM_Baseline_KeepFrame(benchmark::State& state) {
    const playback::Frame frame = outputFrame(1);
    std::optional<playback::Frame> kept;
    for (auto _ : state) {
        kept = frame;
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_Baseline_KeepFrame);

// The renderer and the slot, with a thread that takes every picture at once.
class SlotView final : public output::SceneRenderView {
  public:
    void setNeedsDisplay() override {
        if (auto image = renderer->imageToDraw()) {
            slot.put({std::move(*image), kW, kH, renderer->frameSerial(), {}});
        }
    }
    output::SceneRenderer* renderer = nullptr;
    output::LatestJobSlot slot;
};

void BM_HandOver_ToTakingThread(benchmark::State& state) {
    SlotView view;
    output::SceneRenderer renderer(view);
    view.renderer = &renderer;
    std::thread taker([&] {
        while (view.slot.take()) {
        }
    });
    const playback::Frame frame = outputFrame(1);
    for (auto _ : state) {
        renderer.setFrame(frame);
    }
    view.slot.close();
    taker.join();
}
BENCHMARK(BM_HandOver_ToTakingThread);

// One window on a private Xvfb, made on first use and torn down by main() before it returns:
// a Qt application must go before the statics it relies on, and the X server must not outlive
// the run.
struct Screen {
    std::unique_ptr<output::testing::XvfbServer> server;
    std::unique_ptr<QGuiApplication> app;
    std::unique_ptr<QWindow> window;

    static inline std::unique_ptr<Screen> instance;

    static Screen& shared() {
        if (instance) {
            return *instance;
        }
        instance = std::make_unique<Screen>();
        Screen& screen = *instance;
        screen.server = std::make_unique<output::testing::XvfbServer>("1920x1080x24");
        if (screen.server->displayName().empty()) {
            std::fprintf(stderr, "no X server: %s\n", screen.server->error().c_str());
            std::abort();
        }
        ::setenv("DISPLAY", screen.server->displayName().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "render_bench";
        static char* argv[] = {name, nullptr};
        screen.app = std::make_unique<QGuiApplication>(argc, argv);
        screen.window = std::make_unique<QWindow>();
        screen.window->setSurfaceType(QSurface::OpenGLSurface);
        screen.window->setFormat(output::sceneSurfaceFormat());
        screen.window->setFlags(Qt::Window | Qt::FramelessWindowHint);
        screen.window->setGeometry(0, 0, kW, kH);
        screen.window->show();
        while (!screen.window->isExposed()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return screen;
    }
};

void BM_HandOver_ToOpenGLSceneView(benchmark::State& state) {
    Screen& screen = Screen::shared();
    output::SceneView view(*screen.window);
    if (view.renderStack() != "OpenGL") {
        state.SkipWithError("no OpenGL");
        return;
    }
    // New frames as a playing video brings them: each a recipe of its own.
    std::vector<playback::Frame> frames;
    for (int i = 0; i < 64; ++i) {
        frames.push_back(outputFrame(i));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        view.renderer().setFrame(frames[i++ % frames.size()]);
    }
    state.counters["presented"] = static_cast<double>(view.presentedCount());
}
BENCHMARK(BM_HandOver_ToOpenGLSceneView);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    // The window, then the application, then the X server.
    Screen::instance.reset();
    benchmark::Shutdown();
    return 0;
}
