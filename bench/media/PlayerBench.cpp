// CPU time of playing clips through QueuePlayer, one pull per 60 Hz refresh, against decoding
// the same file with plain libavcodec in the same run: the player alone, the player with the
// hand-over of every picture to an image recipe, and (for the formats shows use most) the
// whole path with the GPU upload and the render of one layer; the main thread's share of each
// refresh; whether a 1080p60 clip played in real time shows all its pictures; and the memory one
// idle prerolled player holds.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "base/Clock.h"
#include "image/gl/GlRenderer.h"
#include "image/gl/HeadlessGlContext.h"
#include "media/audio/AudioMixer.h"
#include "media/player/ItemPipeline.h"
#include "media/player/MediaDecoder.h"
#include "media/player/PictureBufferPool.h"
#include "media/player/QueuePlayer.h"
#include "playback/DecodedFrameImage.h"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

// Makes a clip with ffmpeg into the build tree on the first run.
std::string clip(const std::string& name, const std::string& arguments) {
    const fs::path dir = TOLVANE_BENCH_FIXTURE_DIR;
    const fs::path target = dir / name;
    if (!fs::exists(target)) {
        fs::create_directories(dir);
        const fs::path temporary = dir / ("tmp-" + std::to_string(::getpid()) + "-" + name);
        const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments +
                                    " '" + temporary.string() + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("cannot make the benchmark clip " + name);
        }
        fs::rename(temporary, target);
    }
    return target.string();
}

std::string h264Clip() {
    return clip("testsrc-1080p30-10s.mp4",
                "-f lavfi -i testsrc2=s=1920x1080:r=30:d=10 -c:v libx264 -preset veryfast -g 60 "
                "-pix_fmt yuv420p");
}

std::string h264ClipWithSound() {
    return clip("testsrc-1080p30-10s-sound.mp4",
                "-f lavfi -i testsrc2=s=1920x1080:r=30:d=10 -f lavfi "
                "-i sine=frequency=440:sample_rate=48000:duration=10 -c:v libx264 -preset "
                "veryfast -g 60 -pix_fmt yuv420p -c:a aac -ac 2 -shortest");
}

// 1080p30, 4 s, with sound, in the formats shows use most.
constexpr int kFormatClipSeconds = 4;
std::string formatClip(const std::string& name, const std::string& encoder,
                       const std::string& size = "1920x1080") {
    return clip(name, "-f lavfi -i testsrc2=s=" + size +
                          ":r=30:d=" + std::to_string(kFormatClipSeconds) +
                          " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" +
                          std::to_string(kFormatClipSeconds) + " " + encoder +
                          " -c:a pcm_s16le -ac 2 -shortest");
}

// The formats shows use most. Debian 12's x264 writes 10-bit 4:2:2 at 1920 x 1080 (and
// 1280 x 720) that FFmpeg cannot decode cleanly (the stream claims an intra-only profile it does
// not keep); 1920 x 1088 is written well.
std::string proRes422HqClip() {
    return formatClip("testsrc-1080p30-prores422hq.mov",
                      "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le");
}
std::string dnxHrHqClip() {
    return formatClip("testsrc-1080p30-dnxhrhq.mov",
                      "-c:v dnxhd -profile:v dnxhr_hq -pix_fmt yuv422p");
}
std::string h264TenBit422Clip() {
    return formatClip("testsrc-1920x1088p30-h264-422-10.mov",
                      "-c:v libx264 -preset veryfast -g 60 -pix_fmt yuv422p10le", "1920x1088");
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The process's CPU time for `work`.
template <typename Work>
double cpuSecondsOf(const Work& work) {
    const double before = processCpuSeconds();
    work();
    return processCpuSeconds() - before;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    double size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Decodes every picture (and, with `withSound`, every block of sound) of the clip with
// libavcodec, threaded the way the player's decoders are. Returns the number of pictures.
// With `keep`, the decoder takes its pictures from the player's picture memory and the newest
// `keep` pictures stay alive, as a player's queue keeps them: what that costs is the price of
// the memory a player must have in hand, apart from any work of the player's own.
int decodePlain(const std::string& path, bool withSound = false, std::size_t keep = 0) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
        throw std::runtime_error("cannot open the clip");
    }
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int sound =
        withSound ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
    const auto open = [&](int stream, bool threaded) -> AVCodecContext* {
        if (stream < 0) {
            return nullptr;
        }
        const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
        if (threaded) {
            context->thread_count =
                static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
            context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
            if (keep > 0) {
                media::PictureBufferPool::serve(context);
            }
        }
        avcodec_open2(context, codec, nullptr);
        return context;
    };
    AVCodecContext* pictures = open(video, true);
    AVCodecContext* samples = open(sound, false);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int count = 0;
    std::deque<AVFrame*> kept;
    const auto drain = [&](AVCodecContext* context, bool countThem) {
        while (avcodec_receive_frame(context, frame) == 0) {
            count += countThem ? 1 : 0;
            if (countThem && keep > 0) {
                kept.push_back(av_frame_clone(frame));
                if (kept.size() > keep) {
                    av_frame_free(&kept.front());
                    kept.pop_front();
                }
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video) {
            avcodec_send_packet(pictures, packet);
            drain(pictures, true);
        } else if (samples != nullptr && packet->stream_index == sound) {
            avcodec_send_packet(samples, packet);
            drain(samples, false);
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(pictures, nullptr);
    drain(pictures, true);
    if (samples != nullptr) {
        avcodec_send_packet(samples, nullptr);
        drain(samples, false);
        avcodec_free_context(&samples);
    }
    for (AVFrame* k : kept) {
        av_frame_free(&k);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&pictures);
    avformat_close_input(&format);
    return count;
}

// The GPU side of the whole path: one layer of the clip's size drawn into an 8-bit target.
struct LayerRenderer {
    std::unique_ptr<image::gl::HeadlessGlContext> context;
    std::unique_ptr<image::gl::GlRenderer> renderer;
    GLuint texture = 0;
    GLuint framebuffer = 0;

    LayerRenderer(int width, int height) {
        std::string error;
        context = image::gl::HeadlessGlContext::create(error);
        if (!context) {
            throw std::runtime_error("no headless GL context: " + error);
        }
        renderer = std::make_unique<image::gl::GlRenderer>();
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    }
    ~LayerRenderer() {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
        renderer.reset();
    }
    void draw(const image::Image& layer, const image::Rect& region) {
        if (!renderer->render(layer, region, framebuffer)) {
            throw std::runtime_error("render failed: " + renderer->lastError());
        }
        glFinish();
    }
};

enum class Path {
    player,  // pictures pulled from the player
    recipe,  // and handed over to an image recipe
    upload,  // and uploaded (every plane), with a draw of one pixel
    render,  // and uploaded and drawn as one layer
};

struct PlayResult {
    int pictures = 0;
    double mainThreadSeconds = 0;  // the refreshes' work on the main thread, summed
    double worstRefreshSeconds = 0;
    int worstRefresh = 0;  // its index
    int refreshes = 0;
    int uploads = 0;  // pictures sent to textures by the draws
};

// Plays the clip through a threaded QueuePlayer on a stepped clock: one refresh every 1/60 s
// of item time; each refresh waits (sleeping, so the wait costs no CPU) until the picture due
// at that time is decoded. A mixer is pulled for 1/60 s of sound per refresh, as the audio
// thread would. Upload and render, on a render thread in the program, run here after the
// refresh and are not counted as main-thread work.
PlayResult playThroughPlayer(const std::string& path, double seconds, double frameRate, Path path_,
                             LayerRenderer* layer = nullptr) {
    base::FakeClock clock(0);
    media::audio::AudioMixer mixer;
    media::QueuePlayer player({&clock, false, &mixer, {}});
    auto item = media::PlayerItem::file(path);
    auto output = std::make_shared<media::VideoOutput>();
    item->addOutput(output);
    player.insert(item, nullptr);
    player.setActionAtItemEnd(media::ActionAtItemEnd::none);
    player.setRate(1);
    playback::DecodedFrameImage images;
    std::vector<float> sound(800 * 2);
    PlayResult result;
    double lastPts = -1;
    std::optional<image::Image> shown;
    const int refreshes = static_cast<int>(seconds * 60);
    for (int refresh = 0; refresh < refreshes; ++refresh) {
        const double host = refresh / 60.0;
        clock.set(host);
        const double t = output->itemTimeForHostTime(host);
        const double due = std::floor(t * frameRate + 1e-6) / frameRate;
        double mainThread = 0;
        bool fresh = false;
        for (;;) {
            const double before = threadCpuSeconds();
            player.update(host);
            if (output->hasNewFrameForItemTime(t)) {
                const auto frame = output->copyFrameForItemTime(t);
                lastPts = frame->pts;
                ++result.pictures;
                fresh = true;
                if (path_ != Path::player) {
                    shown = images.imageOf(*frame);
                    if (!shown) {
                        throw std::runtime_error("a picture gave no recipe");
                    }
                }
            }
            mainThread += threadCpuSeconds() - before;
            if (lastPts >= due - 1e-6) {
                break;
            }

            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        result.mainThreadSeconds += mainThread;
        if (mainThread > result.worstRefreshSeconds) {
            result.worstRefreshSeconds = mainThread;
            result.worstRefresh = refresh;
        }
        ++result.refreshes;
        mixer.render(sound.data(), 800, host);
        // The program draws only at refreshes that have something new to show.
        if (path_ == Path::upload && fresh) {
            layer->draw(*shown, {0, 0, 1, 1});
        } else if (path_ == Path::render && fresh) {
            layer->draw(*shown, shown->extent());
        }
        if (layer != nullptr && fresh) {
            result.uploads += layer->renderer->lastStats().uploads;
        }
    }
    return result;
}

// Other processes share the machine: the ways are measured alternately, a few times each, and
// each figure is the least CPU time it took.
constexpr int kRuns = 5;
// The format clips are short (a few seconds of 1080p); their figures vary more from run to run
// and take more runs to settle.
constexpr int kFormatRuns = 15;
// A 30 Hz clip's queue ahead (four pictures) and the picture on screen.
constexpr std::size_t kPicturesAPlayerKeeps = media::ItemPipeline::kVideoQueue + 1;

void BM_QueuePlayerAgainstLibavcodec(benchmark::State& state) {
    const std::string path = h264Clip();
    for (auto _ : state) {
        double plain = 1e300;
        double player = 1e300;
        for (int run = 0; run < kRuns; ++run) {
            double before = processCpuSeconds();
            state.counters["plain_pictures"] = decodePlain(path);
            plain = std::min(plain, processCpuSeconds() - before);
            before = processCpuSeconds();
            state.counters["player_pictures"] =
                playThroughPlayer(path, 10, 30, Path::player).pictures;
            player = std::min(player, processCpuSeconds() - before);
        }
        state.counters["plain_cpu_s"] = plain;
        state.counters["player_cpu_s"] = player;
        state.counters["cpu_ratio"] = player / plain;
    }
}
BENCHMARK(BM_QueuePlayerAgainstLibavcodec)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();

// The player with the hand-over of every picture to a recipe, on a clip with sound, against
// decoding its pictures and sound with plain libavcodec.
void BM_FrameToRecipeAgainstLibavcodec(benchmark::State& state) {
    const std::string path = h264ClipWithSound();
    for (auto _ : state) {
        double plain = 1e300, player = 1e300, recipe = 1e300;
        PlayResult last;
        for (int run = 0; run < kRuns; ++run) {
            double before = processCpuSeconds();
            state.counters["plain_pictures"] = decodePlain(path, true);
            plain = std::min(plain, processCpuSeconds() - before);
            before = processCpuSeconds();
            playThroughPlayer(path, 10, 30, Path::player);
            player = std::min(player, processCpuSeconds() - before);
            before = processCpuSeconds();
            last = playThroughPlayer(path, 10, 30, Path::recipe);
            recipe = std::min(recipe, processCpuSeconds() - before);
        }
        state.counters["recipe_pictures"] = last.pictures;
        state.counters["plain_cpu_s"] = plain;
        state.counters["player_cpu_ratio"] = player / plain;
        state.counters["recipe_cpu_ratio"] = recipe / plain;
        state.counters["main_thread_share_of_60Hz"] =
            last.mainThreadSeconds / last.refreshes * 60.0;
    }
}
BENCHMARK(BM_FrameToRecipeAgainstLibavcodec)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();

// The median of the ratios of runs made one right after the other: other processes' load
// drifts over seconds, and a run's own baseline, taken next to it, shares most of that drift.
double medianPairedRatio(const std::vector<double>& costs, const std::vector<double>& baselines) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < costs.size() && i < baselines.size(); ++i) {
        ratios.push_back(costs[i] / baselines[i]);
    }
    std::sort(ratios.begin(), ratios.end());
    const std::size_t n = ratios.size();
    return n == 0 ? 0 : (n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2);
}

// The whole path for the formats shows use most: player, recipe, upload and render of one
// 1080p layer. Without a GPU the render runs on Mesa's software rasteriser, whose drawing costs
// many times a decode; so the path is also measured with every plane uploaded but only one
// pixel drawn (upload_path_cpu_ratio), which is what the CPU pays when a GPU draws (the
// rasteriser draws on the calling thread, see main). Each run measures the bare decode and then
// each path; a path's figure is the median over the runs of its CPU over that run's bare
// decode (the *_least figures divide the least CPU of each instead). The bare decode is also
// made keeping as many pictures alive as a player's queue holds (plain_keeping_queue_cpu_ratio),
// and the path set against that (upload_path_over_plain_keeping_queue): a decoder writing into
// memory that was let go a moment ago costs less than one writing into memory let go a few
// pictures ago. The decoders' picture memory is kept across clips of one size, so the first run
// of the player (first_player_run_cpu_ratio) also pays for making it.
void formatFullPath(benchmark::State& state, const std::string& path) {
    LayerRenderer layer(1920, 1080);
    for (auto _ : state) {
        std::vector<double> plain, keeping, player, recipe, uploaded;
        double rendered = 0;
        double mainThreadShare = 0, worstRefresh = 0;
        const auto timed = [](std::vector<double>& into, const auto& work) {
            into.push_back(cpuSecondsOf(work));
        };
        for (int run = 0; run < kFormatRuns; ++run) {
            timed(plain, [&] { state.counters["plain_pictures"] = decodePlain(path, true); });
            timed(keeping, [&] { decodePlain(path, true, kPicturesAPlayerKeeps); });
            timed(player, [&] { playThroughPlayer(path, kFormatClipSeconds, 30, Path::player); });
            if (run == 0) {
                // Before any picture memory of this size was returned to the decoders' pool.
                state.counters["first_player_run_cpu_ratio"] = player.back() / plain.back();
            }
            PlayResult r;
            timed(recipe,
                  [&] { r = playThroughPlayer(path, kFormatClipSeconds, 30, Path::recipe); });
            mainThreadShare = std::max(mainThreadShare, r.mainThreadSeconds / r.refreshes * 60);
            if (r.worstRefreshSeconds * 60 > worstRefresh) {
                worstRefresh = r.worstRefreshSeconds * 60;
                state.counters["worst_refresh_index"] = r.worstRefresh;
            }
            PlayResult u;
            timed(uploaded, [&] {
                u = playThroughPlayer(path, kFormatClipSeconds, 30, Path::upload, &layer);
            });
            state.counters["uploads_per_picture"] = static_cast<double>(u.uploads) / u.pictures;
            if (run > 0) {
                continue;  // the software rasteriser's figure is only indicative
            }
            rendered = cpuSecondsOf([&] {
                state.counters["pictures"] =
                    playThroughPlayer(path, kFormatClipSeconds, 30, Path::render, &layer).pictures;
            });
        }
        const auto least = [](const std::vector<double>& v) {
            return *std::min_element(v.begin(), v.end());
        };
        state.counters["plain_cpu_s"] = least(plain);
        state.counters["player_cpu_ratio"] = medianPairedRatio(player, plain);
        state.counters["recipe_cpu_ratio"] = medianPairedRatio(recipe, plain);
        state.counters["upload_path_cpu_ratio"] = medianPairedRatio(uploaded, plain);
        state.counters["upload_path_cpu_ratio_least"] = least(uploaded) / least(plain);
        state.counters["plain_keeping_queue_cpu_ratio"] = medianPairedRatio(keeping, plain);
        state.counters["upload_path_over_plain_keeping_queue"] =
            medianPairedRatio(uploaded, keeping);
        state.counters["software_render_path_cpu_ratio"] = rendered / plain.front();
        state.counters["main_thread_share_of_60Hz"] = mainThreadShare;
        state.counters["worst_refresh_share_of_60Hz"] = worstRefresh;
    }
}

void BM_FullPath_ProRes422HQ(benchmark::State& state) {
    formatFullPath(state, proRes422HqClip());
}
void BM_FullPath_DNxHRHQ(benchmark::State& state) {
    formatFullPath(state, dnxHrHqClip());
}
void BM_FullPath_H264_422_10bit(benchmark::State& state) {
    formatFullPath(state, h264TenBit422Clip());
}
BENCHMARK(BM_FullPath_ProRes422HQ)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_FullPath_DNxHRHQ)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_FullPath_H264_422_10bit)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();

// Where the whole path's time beyond decoding goes: the CPU time (all threads, the GL driver's
// included) of handing one decoded picture to a recipe, uploading its planes and drawing one
// pixel, of drawing that pixel again without an upload, and of drawing the whole layer, per
// picture.
void uploadCost(benchmark::State& state, const std::string& path) {
    auto opened = media::MediaDecoder::open({media::ItemSource::Kind::file, path}, {});
    auto* decoder = std::get_if<std::unique_ptr<media::MediaDecoder>>(&opened);
    if (decoder == nullptr) {
        throw std::runtime_error("cannot open the clip");
    }
    std::vector<media::DecodedFrame> pictures;
    while (pictures.size() < 16) {
        const auto event = (*decoder)->next();
        if (event == media::MediaDecoder::Event::video) {
            pictures.push_back((*decoder)->takeVideo());
        } else if (event != media::MediaDecoder::Event::audio) {
            throw std::runtime_error("the clip has too few pictures");
        }
    }
    const double decodeSeconds = [&] {
        const double before = processCpuSeconds();
        const int count = decodePlain(path);
        return (processCpuSeconds() - before) / count;
    }();
    LayerRenderer layer(pictures.front().width, pictures.front().height);
    playback::DecodedFrameImage images;
    constexpr int kPictures = 120;
    const auto perPicture = [&](bool whole) {
        const double before = processCpuSeconds();
        for (int i = 0; i < kPictures; ++i) {
            const auto picture = images.imageOf(pictures[i % pictures.size()]);
            if (!picture) {
                throw std::runtime_error("a picture gave no recipe");
            }
            layer.draw(*picture, whole ? picture->extent() : image::Rect{0, 0, 1, 1});
        }
        return (processCpuSeconds() - before) / kPictures;
    };
    // The same pixel drawn again from the picture already uploaded: the draw's own cost.
    const auto redraw = [&] {
        const auto picture = images.imageOf(pictures.front());
        layer.draw(*picture, {0, 0, 1, 1});
        const double before = processCpuSeconds();
        for (int i = 0; i < kPictures; ++i) {
            layer.draw(*picture, {0, 0, 1, 1});
        }
        return (processCpuSeconds() - before) / kPictures;
    };
    for (auto _ : state) {
        perPicture(false);  // compiles the programs, fills the texture pool
        double upload = 1e300, render = 1e300, drawOnly = 1e300;
        for (int run = 0; run < 3; ++run) {
            drawOnly = std::min(drawOnly, redraw());
            upload = std::min(upload, perPicture(false));
            render = std::min(render, perPicture(true));
        }
        state.counters["decode_ms"] = decodeSeconds * 1e3;
        state.counters["upload_ms"] = upload * 1e3;
        state.counters["upload_share_of_decode"] = upload / decodeSeconds;
        state.counters["pixel_redraw_ms"] = drawOnly * 1e3;
        state.counters["software_render_ms"] = render * 1e3;
        state.counters["texture_allocations"] =
            static_cast<double>(layer.renderer->textureAllocations());
    }
}
void BM_UploadCost_ProRes422HQ(benchmark::State& state) {
    uploadCost(state, proRes422HqClip());
}
void BM_UploadCost_DNxHRHQ(benchmark::State& state) {
    uploadCost(state, dnxHrHqClip());
}
void BM_UploadCost_H264_422_10bit(benchmark::State& state) {
    uploadCost(state, h264TenBit422Clip());
}
BENCHMARK(BM_UploadCost_ProRes422HQ)->Iterations(1)->UseRealTime();
BENCHMARK(BM_UploadCost_DNxHRHQ)->Iterations(1)->UseRealTime();
BENCHMARK(BM_UploadCost_H264_422_10bit)->Iterations(1)->UseRealTime();

// A 1080p60 ProRes 422 HQ clip played in real time: threaded decode, one refresh every 1/60 s
// on the monotonic clock (sleeping in between), each new picture handed over to an image
// recipe, nothing drawn. Counts the pictures shown against the clip's; a refresh whose picture
// is not decoded in time shows the one before, and its own picture is never shown. The decoder's
// threads and the picture memory it has not had before are made as the first pictures are
// decoded, so a start right after the preroll is the hardest second.
constexpr int kRealTimeSeconds = 10;
void BM_RealTime_ProRes422HQ_1080p60(benchmark::State& state) {
    const std::string path =
        clip("testsrc-1080p60-prores422hq-10s.mov",
             "-f lavfi -i testsrc2=s=1920x1080:r=60:d=" + std::to_string(kRealTimeSeconds) +
                 " -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le");
    const int clipPictures = kRealTimeSeconds * 60;
    for (auto _ : state) {
        const base::Clock& clock = base::MonotonicClock::shared();
        media::QueuePlayer player({&clock, false, nullptr, {}});
        auto item = media::PlayerItem::file(path);
        auto output = std::make_shared<media::VideoOutput>();
        item->addOutput(output);
        player.insert(item, nullptr);
        player.setActionAtItemEnd(media::ActionAtItemEnd::none);
        // As a show does: the item is prerolled before it starts.
        while (player.status() != media::PlayerStatus::readyToPlay) {
            if (player.status() == media::PlayerStatus::failed) {
                throw std::runtime_error("cannot open the clip: " + player.error());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            player.update(clock.now());
        }
        std::optional<bool> prerolled;
        player.preroll(1, [&](bool finished) { prerolled = finished; });
        while (!prerolled) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            player.update(clock.now());
        }
        if (!*prerolled) {
            throw std::runtime_error("the preroll was cancelled");
        }
        playback::DecodedFrameImage images;
        std::optional<image::Image> shown;
        int pictures = 0, lateRefreshes = 0, lateInFirstSecond = 0;
        double mainThread = 0;
        // Started at once, or a moment later, as a show starts a cue it prerolled.
        std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
        player.setRate(1);
        // Refreshes half a picture into each picture's time, where the host clock's rounding
        // cannot pick the neighbour: refresh k is due to show picture k.
        const double now = clock.now();
        const double start = now - output->itemTimeForHostTime(now) + 0.5 / 60;
        const int refreshes = clipPictures + 30;  // half a second past the end
        for (int refresh = 0; refresh < refreshes; ++refresh) {
            const double host = start + refresh / 60.0;
            const double wait = host - clock.now();
            if (wait > 0) {
                std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            }
            const double before = threadCpuSeconds();
            player.update(host);
            const double t = output->itemTimeForHostTime(host);
            if (output->hasNewFrameForItemTime(t)) {
                const auto frame = output->copyFrameForItemTime(t);
                shown = images.imageOf(*frame);
                if (!shown) {
                    throw std::runtime_error("a picture gave no recipe");
                }
                ++pictures;
            } else if (refresh < clipPictures) {
                ++lateRefreshes;
                lateInFirstSecond += refresh < 60 ? 1 : 0;
            }
            mainThread += threadCpuSeconds() - before;
        }
        state.counters["clip_pictures"] = clipPictures;
        state.counters["shown_pictures"] = pictures;
        state.counters["missed_pictures"] = clipPictures - pictures;
        state.counters["refreshes_without_new_picture"] = lateRefreshes;
        state.counters["of_them_in_first_second"] = lateInFirstSecond;
        state.counters["main_thread_share_of_60Hz"] = mainThread / refreshes * 60;
    }
}
BENCHMARK(BM_RealTime_ProRes422HQ_1080p60)
    ->ArgName("start_after_preroll_ms")
    ->Arg(0)
    ->Arg(300)
    ->Iterations(1)
    ->UseRealTime();

void BM_IdlePrerolledPlayerMemory(benchmark::State& state) {
    const std::string path = h264Clip();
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

// Mesa's software rasteriser wakes all its threads and meets them at a barrier for every draw,
// about 0.4 ms of CPU per draw on 8 cores even for one pixel: a cost of drawing in software that
// a GPU's driver does not have. Drawing on the calling thread keeps it out of the upload path's
// figure; the rasterising itself costs about the same CPU either way. Set LP_NUM_THREADS to
// measure with the threads.
int main(int argc, char** argv) {
    setenv("LP_NUM_THREADS", "0", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
