#pragma once

#include <string>
#include <vector>

#include "base/Clock.h"
#include "media/audio/AudioBackend.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace tolvane::media::audio {

// Plays through the PulseAudio client library, which PipeWire serves as well. The render
// call-back runs on libpulse's thread; its host time is the clock's now plus the stream's
// current playback latency.
class PulseAudioBackend final : public AudioBackend {
  public:
    PulseAudioBackend(const base::Clock& clock, std::string applicationName);
    ~PulseAudioBackend() override;
    PulseAudioBackend(const PulseAudioBackend&) = delete;
    PulseAudioBackend& operator=(const PulseAudioBackend&) = delete;

    // False when no sound server answers (nothing is spawned).
    bool start(Render render) override;
    void stop() override;

    // Target buffering of the stream.
    static constexpr double kTargetLatency = 0.04;

  private:
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onWrite(pa_stream* stream, size_t bytes, void* self);

    const base::Clock& clock_;
    std::string applicationName_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    Render render_;
    std::vector<float> buffer_;
};

}  // namespace tolvane::media::audio
