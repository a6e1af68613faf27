#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/Clock.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace tolvane::media::audio {

// Records a PulseAudio source (a sink's monitor) as 48 kHz stereo float and keeps, for every
// block it reads, where the server said that block sits on the host clock. For a monitor the
// server places recorded samples at the time the sink plays them, so the recording tells when
// each rendered sample is heard.
class MonitorRecorder {
  public:
    explicit MonitorRecorder(const base::Clock& clock) : clock_(clock) {}
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // Connects to `server` and records the monitor of `sink` until stop(). Returns why it
    // could not, or an empty string once recording runs.
    std::string start(const std::string& server, const std::string& sink);
    void stop();

    // Interleaved stereo samples recorded so far.
    std::vector<float> samples() const;
    // Host time of recorded frame 0: the median over every block read, so one block read late
    // on a busy machine does not move it. NaN before any timing arrived.
    double hostTimeOfFirstFrame() const;

  private:
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onRead(pa_stream* stream, size_t bytes, void* self);
    static void onSuspended(pa_context* context, int success, void* self);
    bool suspendSink(const std::string& sink, bool suspend);
    std::string fail(const std::string& what);

    const base::Clock& clock_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool suspendSucceeded_ = false;

    mutable std::mutex mutex_;
    std::vector<float> samples_;
    std::vector<double> firstFrameTimes_;
};

}  // namespace tolvane::media::audio
