#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "media/audio/AudioBackend.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;
struct pa_mainloop_api;
struct timeval;

namespace tolvane::media::audio {

// Plays through the PulseAudio client library, which PipeWire serves as well. The render
// call-back runs on libpulse's thread; its host time is the clock's now plus the stream's
// current playback latency.
//
// The connection to the server and the playback stream have separate lives: connected and not
// playing, the player has no stream on the server, so nothing is written, mixed or woken up
// for it; playing opens one.
class PulseAudioBackend final : public AudioBackend {
  public:
    PulseAudioBackend(const base::Clock& clock, std::string applicationName);
    ~PulseAudioBackend() override;
    PulseAudioBackend(const PulseAudioBackend&) = delete;
    PulseAudioBackend& operator=(const PulseAudioBackend&) = delete;

    // Connects and plays, returning once the stream runs. False when no server answers
    // (nothing is spawned) or the stream could not be opened.
    bool start(Render render) override;
    void stop() override;

    // Connects without playing. False when no server answers.
    bool connect(Render render);
    // Playing opens the stream at once without waiting for it. Not playing closes it once
    // kLinger has gone by without playing again: the last sound plays out, and the short gap
    // between two media does not open a new stream. Any thread but the render call-back's.
    void setPlaying(bool playing);

    // Whether a stream is open on the server; bytes written to it since connecting.
    bool hasStream() const;
    std::uint64_t bytesWritten() const { return bytesWritten_; }

    // Target buffering of the stream.
    static constexpr double kTargetLatency = 0.04;
    static constexpr double kLinger = 0.5;

  private:
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onWrite(pa_stream* stream, size_t bytes, void* self);
    static void onLingerOver(pa_mainloop_api* api, pa_time_event* event, const timeval* time,
                             void* self);
    // With the loop's lock held.
    bool openStream();
    void closeStream();
    void cancelClosing();

    const base::Clock& clock_;
    std::string applicationName_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* closing_ = nullptr;
    Render render_;
    std::vector<float> buffer_;
    std::atomic<std::uint64_t> bytesWritten_ = 0;
};

}  // namespace tolvane::media::audio
