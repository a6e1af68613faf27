// CPU time of playing 10 s of a 1080p30 H.264 clip through QueuePlayer, one pull per 60 Hz
// refresh, against decoding the same file with plain libavcodec in the same run; and the
// memory one idle prerolled player holds.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "base/Clock.h"
#include "media/player/QueuePlayer.h"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

std::string clip() {
    const fs::path dir = TOLVANE_BENCH_FIXTURE_DIR;
    const fs::path target = dir / "testsrc-1080p30-10s.mp4";
    if (!fs::exists(target)) {
        fs::create_directories(dir);
        const fs::path temporary = dir / ("tmp-" + std::to_string(::getpid()) + ".mp4");
        const std::string command =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi "
            "-i testsrc2=s=1920x1080:r=30:d=10 -c:v libx264 -preset veryfast -g 60 "
            "-pix_fmt yuv420p '" +
            temporary.string() + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("cannot make the benchmark clip");
        }
        fs::rename(temporary, target);
    }
    return target.string();
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    double size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Decodes every picture of the clip with libavcodec, threaded the way the player's decoders
// are. Returns the number of pictures.
int decodePlain(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
        throw std::runtime_error("cannot open the clip");
    }
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
    context->thread_count =
        static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int pictures = 0;
    const auto drain = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            ++pictures;
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) {
            avcodec_send_packet(context, packet);
            drain();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(context, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return pictures;
}

// Plays the clip through a threaded QueuePlayer on a stepped clock: one refresh every 1/60 s
// of item time; each refresh waits (sleeping, so the wait costs no CPU) until the picture due
// at that time is decoded. Returns the number of pictures handed out.
int playThroughPlayer(const std::string& path) {
    base::FakeClock clock(0);
    media::QueuePlayer player({&clock, false, nullptr, {}});
    auto item = media::PlayerItem::file(path);
    auto output = std::make_shared<media::VideoOutput>();
    item->addOutput(output);
    player.insert(item, nullptr);
    player.setActionAtItemEnd(media::ActionAtItemEnd::none);
    player.setRate(1);
    int pictures = 0;
    double lastPts = -1;
    for (int refresh = 0; refresh < 600; ++refresh) {
        const double host = refresh / 60.0;
        clock.set(host);
        player.update(host);
        const double t = output->itemTimeForHostTime(host);
        const double due = std::floor(t * 30 + 1e-6) / 30;
        while (lastPts < due - 1e-6) {
            if (output->hasNewFrameForItemTime(t)) {
                const auto frame = output->copyFrameForItemTime(t);
                lastPts = frame->pts;
                ++pictures;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    return pictures;
}

// Other processes share the machine: the two are measured alternately, a few times each, and
// each figure is the least CPU time it took.
constexpr int kRuns = 5;

void BM_QueuePlayerAgainstLibavcodec(benchmark::State& state) {
    const std::string path = clip();
    for (auto _ : state) {
        double plain = 1e300;
        double player = 1e300;
        for (int run = 0; run < kRuns; ++run) {
            double before = processCpuSeconds();
            state.counters["plain_pictures"] = decodePlain(path);
            plain = std::min(plain, processCpuSeconds() - before);
            before = processCpuSeconds();
            state.counters["player_pictures"] = playThroughPlayer(path);
            player = std::min(player, processCpuSeconds() - before);
        }
        state.counters["plain_cpu_s"] = plain;
        state.counters["player_cpu_s"] = player;
        state.counters["cpu_ratio"] = player / plain;
    }
}
BENCHMARK(BM_QueuePlayerAgainstLibavcodec)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();

void BM_IdlePrerolledPlayerMemory(benchmark::State& state) {
    const std::string path = clip();
    for (auto _ : state) {
        base::FakeClock clock(0);
        const double before = residentBytes();
        {
            media::QueuePlayer player({&clock, false, nullptr, {}});
            auto item = media::PlayerItem::file(path);
            item->addOutput(std::make_shared<media::VideoOutput>());
            player.insert(item, nullptr);
            player.update(0);
            bool done = false;
            player.preroll(1, [&](bool) { done = true; });
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                player.update(0);
            }
            // Let the decode thread fill its queues and go to sleep.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            state.counters["idle_player_MiB"] = (residentBytes() - before) / (1024.0 * 1024.0);
        }
    }
}
BENCHMARK(BM_IdlePrerolledPlayerMemory)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
