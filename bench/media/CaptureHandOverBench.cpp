// CPU per 1080p YUYV capture frame of the bridge's hand-over (the fake device's buffer turned
// into an upload-ready planar picture, stored and delivered through the call-back queue)
// against one plain memcpy of the same frame, in the same run. The ratio is printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/ManualMainQueue.h"
#include "media/bridges/capture/FakeCaptureBackend.h"
#include "media/bridges/capture/FrameConverter.h"

namespace {

using namespace tolvane::media::capture;

const StreamFormat kFormat = FakeCaptureBackend::yuyvFormat(1920, 1080);

// Built once in a function-local static, outside any timed loop, so both benchmarks read the same
// frame bytes and neither pays for making them.
const std::vector<std::uint8_t>& frameBytes() {
    static const std::vector<std::uint8_t> bytes = FakeCaptureBackend::yuyvFrame(kFormat, 1);
    return bytes;
}

// The baseline: one memcpy of the whole frame per iteration; DoNotOptimize and ClobberMemory keep
// the compiler from dropping the copy as unused.
void BM_PlainMemcpy(benchmark::State& state) {
    const auto& src = frameBytes();
    std::vector<std::uint8_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

void BM_CaptureHandOver(benchmark::State& state) {
    const auto& src = frameBytes();
    FrameConverter converter(kFormat);
    tolvane::base::ManualMainQueue queue;
    CapturedPicture shown;
    for (auto _ : state) {
        std::string problem;
        CapturedPicture picture = converter.convert(RawBuffer{src.data(), src.size(), 1}, problem);
        // The picture is moved into the call-back, and running the queue at once moves it into
        // `shown`, replacing the previous iteration's picture, so each iteration pays the whole
        // hand-over.
        queue.post([&shown, p = std::move(picture)]() mutable { shown = std::move(p); });
        queue.runPending();
        benchmark::DoNotOptimize(shown.yuv.get());
    }
}

BENCHMARK(BM_PlainMemcpy)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_CaptureHandOver)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    struct Reporter : benchmark::ConsoleReporter {
        double memcpyCpu = 0, handOverCpu = 0;
        void ReportRuns(const std::vector<Run>& runs) override {
            for (const Run& r : runs) {
                // Adjusted CPU time is CPU per iteration, so the two figures compare directly. Any
                // run whose name lacks "Memcpy" counts as the hand-over, and a later run
                // overwrites an earlier one.
                const double perIteration = r.GetAdjustedCPUTime();
                if (r.benchmark_name().find("Memcpy") != std::string::npos)
                    memcpyCpu = perIteration;
                else
                    handOverCpu = perIteration;
            }
            ConsoleReporter::ReportRuns(runs);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Guards the division: with the memcpy benchmark filtered out its time stays 0 and nothing is
    // printed.
    if (reporter.memcpyCpu > 0)
        std::printf("capture hand-over / memcpy CPU per 1080p YUYV frame: %.2fx (goal <= 3x)\n",
                    reporter.handOverCpu / reporter.memcpyCpu);
    benchmark::Shutdown();
    return 0;
}
