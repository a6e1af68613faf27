// A stand-in for the NDI runtime library, built by the test suite: it exports the C functions
// the player calls, lists two sources, and sends each receiver a moving test pattern with a
// frame counter (made on a sender thread of its own, as a network receiver would) and a tone.
// It counts every capture and every frame given back, and which objects are still alive.
//
// Variants are built from this file: STANDIN_VERSION names the version text, and
// STANDIN_WITHOUT_FREE_AUDIO leaves one function out.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "StandInCounters.h"
#include "media/bridges/ndi/NdiCInterface.h"

#ifndef STANDIN_VERSION
#define STANDIN_VERSION "NDI SDK LINUX STAND-IN 6.0.0"
#endif

namespace c = tolvane::media::ndi::c;

namespace {

// These are process-wide and atomic because frame syncs run their own sender threads and the
// player may call in from others. The three last* values start at -1, so a test can tell that no
// receiver was made yet.
std::atomic<std::int64_t> receiversMade{0}, liveReceivers{0}, liveFrameSyncs{0}, liveFinders{0},
    videoCaptures{0}, videoFrees{0}, audioCaptures{0}, audioFrees{0}, destroyedWhileFramesOut{0},
    unknownFrees{0}, lastBandwidth{-1}, lastColorFormat{-1}, lastAllowVideoFields{-1};

// Packs the characters little-endian, first in the lowest byte: 'B','G','R','A' (0x42, 0x47, 0x52,
// 0x41) gives 0x41524742.
constexpr std::uint32_t fourCC(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b) << 8 |
           static_cast<std::uint32_t>(c) << 16 | static_cast<std::uint32_t>(d) << 24;
}

// An unset or empty variable gives the fallback; text that is no number gives atoi's 0.
int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// Held by shared_ptr, so the pixels of a captured frame stay alive after the sender replaces the
// latest picture.
struct Picture {
    std::int64_t index = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Draws BGRA at 4 bytes a pixel. The background row is built once and copied into every row before
// the counter or bar is drawn over it.
std::shared_ptr<Picture> draw(std::int64_t index, int width, int height, bool sourceB) {
    auto p = std::make_shared<Picture>();
    p->index = index;
    p->width = width;
    p->height = height;
    p->pixels.resize(static_cast<std::size_t>(width) * height * 4);
    std::vector<std::uint8_t> background(static_cast<std::size_t>(width) * 4);
    for (int x = 0; x < width; ++x) {
        std::uint8_t* px = &background[static_cast<std::size_t>(x) * 4];
        px[0] = sourceB ? 0 : 200;  // B
        px[1] = sourceB ? 160 : 0;  // G
        px[2] = 0;                  // R
        px[3] = 255;                // A
    }
    // With the default height of 180, the band is 180 × 0.2 = 36 rows of counter blocks.
    const int band = static_cast<int>(height * kStandInCounterBandHeight);
    // The bar wraps around the width: frame 321 at width 320 lights column 1.
    const int bar = static_cast<int>(index % width);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = p->pixels.data() + static_cast<std::size_t>(y) * width * 4;
        std::memcpy(row, background.data(), background.size());
        if (y < band) {
            for (int x = 0; x < width; ++x) {
                // Each bit gets width/16 columns. At width 320, columns 0 to 19 show bit 15, the
                // most significant, and columns 300 to 319 show bit 0.
                const int bit = x * kStandInCounterBits / width;
                // Only the low 16 bits are shown, so the pattern repeats after frame 65535.
                const bool on = (index >> (kStandInCounterBits - 1 - bit)) & 1;
                const std::uint8_t v = on ? 255 : 0;
                std::uint8_t* px = row + static_cast<std::size_t>(x) * 4;
                px[0] = px[1] = px[2] = v;
            }
        } else {
            std::uint8_t* px = row + static_cast<std::size_t>(bar) * 4;
            px[0] = px[1] = px[2] = 255;
        }
    }
    return p;
}

// framesOut counts frames captured through this receiver's frame sync and not yet given back;
// destroy checks it.
struct Receiver {
    std::string source;
    std::atomic<std::int64_t> framesOut{0};
};

// Sends pictures at the stand-in's frame rate on its own thread; captures take the latest.
struct FrameSync {
    // Size and rate come from the environment, with fps kept at least 1 because send and capture
    // divide by it. The thread starts last, after every field it reads is set.
    explicit FrameSync(Receiver* r) : receiver(r) {
        width = envInt("TOLVANE_NDI_STANDIN_WIDTH", 320);
        height = envInt("TOLVANE_NDI_STANDIN_HEIGHT", 180);
        fps = std::max(1, envInt("TOLVANE_NDI_STANDIN_FPS", 60));
        sourceB = receiver->source == kStandInSourceB;
        sender = std::thread([this] { send(); });
    }
    // stopping is set under the mutex so the sender's wait predicate cannot miss it. The join ends
    // the thread before its fields are destroyed.
    ~FrameSync() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        sender.join();
    }

    // Frame n is due at start + n × period, measured from a fixed start, so a late wakeup does not
    // push later frames back; at 60 fps the period is 16,666,666 ns. wait_until returns true only
    // once stopping is set; a timeout returns false and the next frame is drawn.
    void send() {
        const auto start = std::chrono::steady_clock::now();
        const auto period = std::chrono::nanoseconds(1'000'000'000 / fps);
        for (std::int64_t index = 1;; ++index) {
            // Drawing happens before the lock is taken, so captures are not held up while a
            // picture is drawn.
            auto picture = draw(index, width, height, sourceB);
            std::unique_lock lock(mutex);
            latest = std::move(picture);
            if (wake.wait_until(lock, start + period * index, [this] { return stopping; }))
                return;
        }
    }

    Receiver* receiver;
    int width = 0, height = 0, fps = 60;
    bool sourceB = false;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::shared_ptr<Picture> latest;
    // Keyed by pixel pointer, and a multimap because the same picture may be captured again before
    // it is given back. Each capture adds one entry and each free removes one.
    std::multimap<const std::uint8_t*, std::shared_ptr<Picture>> out;  // captured, not given back
    double phase = 0;                                                  // audio thread
    std::thread sender;
};

// It holds nothing; only liveFinders tracks it.
struct Finder {};

}  // namespace

extern "C" {

// Copies each counter's current value into the struct, in field order.
__attribute__((visibility("default"))) void tolvane_standin_counters(TolvaneStandInCounters* c) {
    *c = TolvaneStandInCounters{receiversMade,       liveReceivers, liveFrameSyncs,
                                liveFinders,         videoCaptures, videoFrees,
                                audioCaptures,       audioFrees,    destroyedWhileFramesOut,
                                unknownFrees,        lastBandwidth, lastColorFormat,
                                lastAllowVideoFields};
}

__attribute__((visibility("default"))) const char* NDIlib_version() {
    return STANDIN_VERSION;
}

__attribute__((visibility("default"))) void* NDIlib_find_create_v2(const c::FindCreate*) {
    ++liveFinders;
    return new Finder;
}

__attribute__((visibility("default"))) void NDIlib_find_destroy(void* finder) {
    --liveFinders;
    delete static_cast<Finder*>(finder);
}

// The answer is always the same two sources. The array is static, so the returned pointer stays
// valid after the call.
__attribute__((visibility("default"))) const c::Source* NDIlib_find_get_current_sources(
    void*, std::uint32_t* count) {
    static const c::Source sources[2] = {{kStandInSourceA, nullptr}, {kStandInSourceB, nullptr}};
    *count = 2;
    return sources;
}

__attribute__((visibility("default"))) void* NDIlib_recv_create_v3(const c::RecvCreateV3* s) {
    // With no settings or no source name, no receiver is made and nothing is counted.
    if (!s || !s->sourceToConnectTo.name)
        return nullptr;
    ++receiversMade;
    ++liveReceivers;
    lastBandwidth = s->bandwidth;
    lastColorFormat = s->colorFormat;
    // Stored as 1 or 0 so a test can tell it apart from the -1 meaning "no receiver yet".
    lastAllowVideoFields = s->allowVideoFields ? 1 : 0;
    auto* r = new Receiver;
    r->source = s->sourceToConnectTo.name;
    return r;
}

__attribute__((visibility("default"))) void NDIlib_recv_destroy(void* receiver) {
    auto* r = static_cast<Receiver*>(receiver);
    // Destroying a receiver with frames out is counted, not refused.
    if (r->framesOut != 0)
        ++destroyedWhileFramesOut;
    --liveReceivers;
    delete r;
}

__attribute__((visibility("default"))) void* NDIlib_framesync_create(void* receiver) {
    ++liveFrameSyncs;
    return new FrameSync(static_cast<Receiver*>(receiver));
}

__attribute__((visibility("default"))) void NDIlib_framesync_destroy(void* framesync) {
    auto* f = static_cast<FrameSync*>(framesync);
    {
        // Checked under the mutex, like the captures and frees that change out.
        std::lock_guard lock(f->mutex);
        if (!f->out.empty())
            ++destroyedWhileFramesOut;
    }
    --liveFrameSyncs;
    delete f;
}

__attribute__((visibility("default"))) void NDIlib_framesync_capture_video(void* framesync,
                                                                           c::VideoFrameV2* frame,
                                                                           std::int32_t) {
    // The frame is cleared first, so a capture before the first picture returns zeros with null
    // data, and it still counts as a capture. The third argument is ignored.
    auto* f = static_cast<FrameSync*>(framesync);
    *frame = c::VideoFrameV2{};
    ++videoCaptures;
    std::lock_guard lock(f->mutex);
    if (!f->latest)
        return;
    const Picture& p = *f->latest;
    frame->xres = p.width;
    frame->yres = p.height;
    frame->fourCC = fourCC('B', 'G', 'R', 'A');
    frame->frameRateN = f->fps;
    frame->frameRateD = 1;
    frame->pictureAspectRatio = static_cast<float>(p.width) / static_cast<float>(p.height);
    frame->frameFormatType = c::kFrameFormatProgressive;
    // Ten million per second: frame 60 at 60 fps gives 10,000,000.
    frame->timecode = p.index * 10'000'000 / f->fps;
    frame->data = f->latest->pixels.data();
    frame->lineStrideInBytes = p.width * 4;
    // frame->data points into the shared picture; this entry keeps that picture alive until the
    // frame is freed, even after the sender moves on.
    f->out.emplace(frame->data, f->latest);
    ++f->receiver->framesOut;
}

__attribute__((visibility("default"))) void NDIlib_framesync_free_video(void* framesync,
                                                                        c::VideoFrameV2* frame) {
    auto* f = static_cast<FrameSync*>(framesync);
    ++videoFrees;
    // A frame with null data, such as one captured before any picture existed, counts as a free
    // and nothing more.
    if (!frame->data)
        return;
    std::lock_guard lock(f->mutex);
    const auto it = f->out.find(frame->data);
    if (it == f->out.end()) {
        // This catches a pointer never handed out, or one already given back as often as it was
        // captured.
        ++unknownFrees;
        return;
    }
    f->out.erase(it);
    --f->receiver->framesOut;
}

__attribute__((visibility("default"))) void NDIlib_framesync_capture_audio(
    void* framesync, c::AudioFrameV2* frame, int sampleRate, int channels, int samples) {
    auto* f = static_cast<FrameSync*>(framesync);
    ++audioCaptures;
    // The samples are planar floats, channel ch starting at ch × samples. A new buffer is made on
    // every call and released by free_audio.
    auto* data = new float[static_cast<std::size_t>(channels) * samples];
    // At 48,000 Hz, the step for a 1 kHz tone is 2π/48 ≈ 0.1309 radians per sample.
    const double step = 2 * M_PI * kStandInToneHz / sampleRate;
    for (int i = 0; i < samples; ++i) {
        const float v = kStandInToneLevel * static_cast<float>(std::sin(f->phase + step * i));
        for (int ch = 0; ch < channels; ++ch)
            data[static_cast<std::size_t>(ch) * samples + i] = v;
    }
    // The phase carries over so consecutive captures join without a jump, and fmod keeps it below
    // 2π. At 48 kHz, 1600 samples are 33⅓ cycles, which leaves 2π/3.
    f->phase = std::fmod(f->phase + step * samples, 2 * M_PI);
    *frame = c::AudioFrameV2{};
    frame->sampleRate = sampleRate;
    frame->channels = channels;
    frame->samples = samples;
    frame->data = data;
    // Each channel's plane is samples × 4 bytes long, for example 6400 bytes for 1600 samples.
    frame->channelStrideInBytes = samples * static_cast<int>(sizeof(float));
}

#ifndef STANDIN_WITHOUT_FREE_AUDIO
// This is built only without STANDIN_WITHOUT_FREE_AUDIO, so that variant does not export it. data
// is cleared after the delete.
__attribute__((visibility("default"))) void NDIlib_framesync_free_audio(void*,
                                                                        c::AudioFrameV2* frame) {
    ++audioFrees;
    delete[] frame->data;
    frame->data = nullptr;
}
#endif

// Reads each planar channel through its byte stride and writes sample i of channel ch at i ×
// channels + ch in the output.
__attribute__((visibility("default"))) void NDIlib_util_audio_to_interleaved_16s_v2(
    const c::AudioFrameV2* src, c::AudioFrameInterleaved16s* dst) {
    for (int i = 0; i < src->samples; ++i) {
        for (int ch = 0; ch < src->channels; ++ch) {
            const float* in = reinterpret_cast<const float*>(
                reinterpret_cast<const std::uint8_t*>(src->data) +
                static_cast<std::size_t>(ch) * src->channelStrideInBytes);
            // Values are clamped to [-1, 1] and then scaled: 0.5 becomes 16383.5, which the cast
            // truncates to 16383.
            const float v = std::clamp(in[i], -1.0f, 1.0f);
            dst->data[static_cast<std::size_t>(i) * src->channels + ch] =
                static_cast<std::int16_t>(v * 32767.0f);
        }
    }
}

}  // extern "C"
