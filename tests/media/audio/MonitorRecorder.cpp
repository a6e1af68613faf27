/*
 * Records what a PulseAudio sink plays by capturing its monitor source as interleaved float
 * samples, and estimates the host-clock time of the first recorded frame. start connects a
 * threaded mainloop and a context, suspends the sink, connects a small-fragment record stream to
 * the monitor, then resumes the sink; each wait holds the mainloop lock and is woken by a state or
 * operation callback. onRead runs on the mainloop thread and appends samples and one timing
 * estimate per call under mutex_, which samples and hostTimeOfFirstFrame take to copy results out.
 * stop tears everything down and is also the cleanup path of each failure in start.
 */
#include "media/audio/MonitorRecorder.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "media/audio/AudioSource.h"

namespace tolvane::media::audio {
namespace {

// Small fragments give many timing anchors per second.
constexpr double kFragmentSeconds = 0.01;

}  // namespace

MonitorRecorder::~MonitorRecorder() {
    stop();
}

// The state callbacks only wake the waiter; start rereads the state itself after each wait.
void MonitorRecorder::onContextState(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<MonitorRecorder*>(self)->loop_, 0);
}

void MonitorRecorder::onStreamState(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<MonitorRecorder*>(self)->loop_, 0);
}

void MonitorRecorder::onRead(pa_stream* stream, size_t, void* opaque) {
    auto* self = static_cast<MonitorRecorder*>(opaque);
    std::lock_guard lock(self->mutex_);
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        // Drains every readable fragment in one call, so one timing estimate follows a whole
        // batch.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
            break;
        }
        const size_t count = bytes / sizeof(float);
        const size_t at = self->samples_.size();
        self->samples_.resize(at + count, 0.0f);
        // A null pointer with a nonzero size marks a hole; its space stays zero so later frames
        // keep their positions.
        if (data != nullptr) {
            std::memcpy(self->samples_.data() + at, data, count * sizeof(float));
        }
        pa_stream_drop(stream);
    }
    // The next frame to read was recorded `latency` ago; negative for a monitor whose sink has
    // rendered ahead of what it plays.
    pa_usec_t latency = 0;
    int negative = 0;
    // Without a latency figure no estimate is added; the samples just read stay recorded.
    if (pa_stream_get_latency(stream, &latency, &negative) != 0) {
        return;
    }
    // Example: clock at 10.0 s, latency 0.02 s and frames read worth 0.5 s of audio give a first
    // frame at 9.48 s.
    const double seconds = static_cast<double>(latency) / 1e6 * (negative != 0 ? -1 : 1);
    // Integer division counts whole frames of kChannels samples.
    const double framesRead = static_cast<double>(self->samples_.size() / kChannels);
    self->firstFrameTimes_.push_back(self->clock_.now() - seconds - framesRead / kSampleRate);
}

// Called from start while it holds the loop lock; the lock is released before stop tears the loop
// down, and the returned text is start's error.
std::string MonitorRecorder::fail(const std::string& what) {
    std::string text = what;
    if (context_ != nullptr) {
        text += ": ";
        text += pa_strerror(pa_context_errno(context_));
    }
    if (loop_ != nullptr) {
        pa_threaded_mainloop_unlock(loop_);
    }
    stop();
    return text;
}

void MonitorRecorder::onSuspended(pa_context*, int success, void* opaque) {
    auto* self = static_cast<MonitorRecorder*>(opaque);
    self->suspendSucceeded_ = success != 0;
    pa_threaded_mainloop_signal(self->loop_, 0);
}

// Needs the loop lock held; waits until the server answers. False when the operation cannot be
// created or the server reports failure.
bool MonitorRecorder::suspendSink(const std::string& sink, bool suspend) {
    suspendSucceeded_ = false;
    pa_operation* operation = pa_context_suspend_sink_by_name(context_, sink.c_str(),
                                                              suspend ? 1 : 0, &onSuspended, this);
    if (operation == nullptr) {
        return false;
    }
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        pa_threaded_mainloop_wait(loop_);
    }
    pa_operation_unref(operation);
    return suspendSucceeded_;
}

std::string MonitorRecorder::start(const std::string& server, const std::string& sink) {
    loop_ = pa_threaded_mainloop_new();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tolvane Player test recorder");
    pa_context_set_state_callback(context_, &onContextState, this);
    pa_threaded_mainloop_lock(loop_);
    // Does not spawn a server; `server` names the one to reach.
    if (pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop_) < 0) {
        return fail("cannot connect the recorder");
    }
    // pa_threaded_mainloop_wait releases the lock while waiting, so the callbacks can run.
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) {
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            return fail("recorder connection failed");
        }
        pa_threaded_mainloop_wait(loop_);
    }
    // A null sink that ran without streams has rendered far ahead and would not render again
    // for up to seconds. Resuming from suspension restarts its clock at now, and the recording
    // connected in between makes it render in small blocks from then on.
    if (!suspendSink(sink, true)) {
        return fail("cannot suspend " + sink);
    }
    const std::string source = sink + ".monitor";
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, kSampleRate, kChannels};
    stream_ = pa_stream_new(context_, "Monitor recording", &format, nullptr);
    pa_stream_set_state_callback(stream_, &onStreamState, this);
    pa_stream_set_read_callback(stream_, &onRead, this);
    pa_buffer_attr attributes{};
    // Lets the server pick the buffer limit; fragsize asks for 10 ms reads, which ADJUST_LATENCY
    // makes the server honour and AUTO_TIMING_UPDATE keeps the latency onRead reads current.
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.fragsize =
        static_cast<uint32_t>(pa_usec_to_bytes(kFragmentSeconds * PA_USEC_PER_SEC, &format));
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_record(stream_, source.c_str(), &attributes, flags) < 0) {
        return fail("cannot record " + source);
    }
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY) {
            break;
        }
        if (!PA_STREAM_IS_GOOD(state)) {
            return fail("recording " + source + " failed");
        }
        pa_threaded_mainloop_wait(loop_);
    }
    // Resumed only once the recording is ready, so the sink restarts its clock with the monitor
    // already attached.
    if (!suspendSink(sink, false)) {
        return fail("cannot resume " + sink);
    }
    // From here onRead may run; start no longer holds the lock.
    pa_threaded_mainloop_unlock(loop_);
    return {};
}

void MonitorRecorder::stop() {
    // The loop thread stops first so no callback runs while the stream and context are released;
    // nulling each pointer lets stop run again, as the destructor does.
    if (loop_ != nullptr) {
        pa_threaded_mainloop_stop(loop_);
    }
    if (stream_ != nullptr) {
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    if (loop_ != nullptr) {
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }
}

std::vector<float> MonitorRecorder::samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}

// The median of all per-read estimates damps single reads with skewed latency; NaN before any
// estimate exists.
double MonitorRecorder::hostTimeOfFirstFrame() const {
    std::lock_guard lock(mutex_);
    if (firstFrameTimes_.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // nth_element reorders, so it works on a copy and the stored order stays untouched.
    std::vector<double> times = firstFrameTimes_;
    auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    return *middle;
}

}  // namespace tolvane::media::audio
