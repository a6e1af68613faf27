// Main-thread CPU of the NDI frame source taking a 1080p60 BGRA stream from the test suite's
// stand-in runtime library (loaded as the player loads the vendor's), per new frame, against a
// 60 Hz refresh period and against one CPU copy of the same frame measured in the same run.
// Also checks that every frame handed to the renderer reads the runtime's own memory, so the
// texture upload is the only copy of its pixels.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "FastestRun.h"
#include "media/bridges/ndi/KWNDIReceiverKeepAlive.h"
#include "media/bridges/ndi/NdiRuntimeLoader.h"
#include "playback/FrameSourceNDI.h"

using namespace tolvane;

int main() {
    ::setenv("TOLVANE_NDI_STANDIN_WIDTH", "1920", 1);
    ::setenv("TOLVANE_NDI_STANDIN_HEIGHT", "1080", 1);
    ::setenv("TOLVANE_NDI_STANDIN_FPS", "60", 1);
    auto runtime = media::ndi::loadNdiRuntime({TOLVANE_NDI_STANDIN_DIR, std::nullopt});
    if (!runtime) {
        std::fprintf(stderr, "the stand-in runtime did not load\n");
        return 1;
    }
    constexpr double kPeriod = 1.0 / 60;
    constexpr int kFrames = 300;
    std::vector<double> perNewFrame;
    std::vector<double> perRepeat;
    int copied = 0;
    {
        playback::FrameSourceNDI::Options options;
        options.runtime = runtime.get();
        options.computerName = [] { return std::string("bench"); };
        playback::FrameSourceNDI source({"TOLVANE STAND-IN (Pattern A)", false}, options);
        double hostTime = 0;
        while (static_cast<int>(perNewFrame.size()) < kFrames) {
            hostTime += 1;
            const double start = bench::threadCpuSeconds();
            auto frame = source.aquireNextFrame(hostTime);
            const double spent = bench::threadCpuSeconds() - start;
            if (frame && frame->image) {
                perNewFrame.push_back(spent);
                const auto& pixels = frame->image->node()->pixels;
                if (!pixels || !pixels->borrowed || !pixels->bytes.empty())
                    ++copied;
            } else {
                perRepeat.push_back(spent);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    media::ndi::waitForReceiverTeardowns();

    // One CPU copy of a 1080p BGRA frame: what the source would spend if it copied.
    std::vector<std::uint8_t> from(1920u * 1080u * 4u, 7), to(from.size());
    bench::FastestRun copy;
    for (int i = 0; i < 50; ++i) {
        copy.time([&] {
            std::memcpy(to.data(), from.data(), from.size());
            asm volatile("" : : "r"(to.data()) : "memory");
        });
    }

    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double newFrame = median(perNewFrame);
    const double repeat = median(perRepeat);
    std::printf("frames handed over: %zu, of which copied on the CPU: %d\n", perNewFrame.size(),
                copied);
    std::printf("main-thread CPU per new frame: %.1f us (median), per repeat: %.1f us\n",
                newFrame * 1e6, repeat * 1e6);
    std::printf("per new frame / 60 Hz period: %.3f %% (goal <= 1 %%)\n",
                100.0 * newFrame / kPeriod);
    std::printf("per new frame / one CPU copy of the frame (%.0f us): %.4fx\n", copy.seconds * 1e6,
                newFrame / copy.seconds);
    return copied == 0 ? 0 : 1;
}
