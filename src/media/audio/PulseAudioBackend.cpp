/*
 * Plays audio through a libpulse threaded main loop. connect() creates the loop and context and
 * blocks until the context is ready. openStream() adds a float playback stream whose write
 * call-back pulls audio from the render call-back. setPlaying(false) arms a timer that closes the
 * stream after kLinger unless openStream() cancels it first. The loop's lock guards stream_ and
 * closing_, and libpulse runs the call-backs on the loop's thread with that lock held; failures in
 * connect() and start() unwind through stop().
 */
#include "media/audio/PulseAudioBackend.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include "media/audio/AudioSource.h"

namespace tolvane::media::audio {

namespace {

// With the loop's lock held: waits until `state()` is `ready` (true) or has gone bad (false).
template <typename State, typename Read, typename Good>
bool waitUntilReady(pa_threaded_mainloop* loop, Read state, State ready, Good isGood) {
    // Re-reads the state after every wake-up, because the state call-backs only signal the loop;
    // pa_threaded_mainloop_wait releases the lock while sleeping, so the loop thread can move the
    // state on.
    for (;;) {
        const State now = state();
        if (now == ready) {
            return true;
        }
        // A state that is neither ready nor good (failed or terminated) can never become ready, so
        // the wait ends there instead of hanging.
        if (!isGood(now)) {
            return false;
        }
        pa_threaded_mainloop_wait(loop);
    }
}

}  // namespace

PulseAudioBackend::PulseAudioBackend(const base::Clock& clock, std::string applicationName)
    : clock_(clock), applicationName_(std::move(applicationName)) {}

PulseAudioBackend::~PulseAudioBackend() {
    stop();
}

// Only wakes whoever waits in waitUntilReady, which reads the state itself; 0 means the loop
// thread does not wait for the waiter to take the signal.
void PulseAudioBackend::onContextState(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseAudioBackend*>(self)->loop_, 0);
}

// Same as onContextState, for the stream's state.
void PulseAudioBackend::onStreamState(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseAudioBackend*>(self)->loop_, 0);
}

void PulseAudioBackend::onWrite(pa_stream* stream, size_t bytes, void* opaque) {
    auto* self = static_cast<PulseAudioBackend*>(opaque);
    const size_t frameBytes = sizeof(float) * kChannels;
    // Any remainder below one 8-byte frame is not filled: 1001 requested bytes give 125 frames,
    // and 1000 bytes are written.
    const int frames = static_cast<int>(bytes / frameBytes);
    if (frames <= 0) {
        return;
    }
    pa_usec_t latency = 0;
    int negative = 0;
    double seconds = 0;
    // When the latency is unknown or negative, seconds stays 0 and the block is stamped with the
    // clock's now.
    if (pa_stream_get_latency(stream, &latency, &negative) == 0 && negative == 0) {
        seconds = static_cast<double>(latency) / 1e6;
    }
    // assign zeroes the block, so silence is written when there is no render call-back; buffer_ is
    // reused from call to call.
    self->buffer_.assign(static_cast<size_t>(frames) * kChannels, 0.0f);
    if (self->render_) {
        self->render_(self->buffer_.data(), frames, self->clock_.now() + seconds);
    }
    // Whole frames only, so the stream's write position stays frame-aligned; bytesWritten_ is
    // atomic because other threads read it.
    const size_t written = static_cast<size_t>(frames) * frameBytes;
    pa_stream_write(stream, self->buffer_.data(), written, nullptr, 0, PA_SEEK_RELATIVE);
    self->bytesWritten_ += written;
}

// Runs on the loop thread kLinger after setPlaying(false). The event is freed and closing_ cleared
// before closeStream(), whose cancelClosing() would otherwise free it again.
void PulseAudioBackend::onLingerOver(pa_mainloop_api* api, pa_time_event* event, const timeval*,
                                     void* opaque) {
    auto* self = static_cast<PulseAudioBackend*>(opaque);
    api->time_free(event);
    self->closing_ = nullptr;
    self->closeStream();
}

// openStream() only starts the stream connecting; the wait under the lock is what makes start()
// return only once it is ready.
bool PulseAudioBackend::start(Render render) {
    if (!connect(std::move(render))) {
        return false;
    }
    pa_threaded_mainloop_lock(loop_);
    const bool ready =
        openStream() && waitUntilReady(
                            loop_, [this] { return pa_stream_get_state(stream_); }, PA_STREAM_READY,
                            [](pa_stream_state_t state) { return PA_STREAM_IS_GOOD(state); });
    pa_threaded_mainloop_unlock(loop_);
    // A failed start tears down the connection as well, leaving no loop behind.
    if (!ready) {
        stop();
    }
    return ready;
}

bool PulseAudioBackend::connect(Render render) {
    // Lets connect() be called on a live backend: the old loop, stream and context are freed
    // before new ones are made.
    stop();
    render_ = std::move(render);
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) {
        return false;
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), applicationName_.c_str());
    if (context_ == nullptr) {
        stop();
        return false;
    }
    pa_context_set_state_callback(context_, &onContextState, this);
    // PA_CONTEXT_NOAUTOSPAWN makes the connection fail when no server runs, instead of starting
    // one.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        stop();
        return false;
    }
    // Locked from before the loop thread runs until the wait, so each check of the context's state
    // happens under the same lock the call-backs take.
    pa_threaded_mainloop_lock(loop_);
    if (pa_threaded_mainloop_start(loop_) < 0) {
        // Unlock before stop(), which stops and frees the loop; libpulse forbids stopping it with
        // its lock held.
        pa_threaded_mainloop_unlock(loop_);
        stop();
        return false;
    }
    const bool ready = waitUntilReady(
        loop_, [this] { return pa_context_get_state(context_); }, PA_CONTEXT_READY,
        [](pa_context_state_t state) { return PA_CONTEXT_IS_GOOD(state); });
    pa_threaded_mainloop_unlock(loop_);
    if (!ready) {
        stop();
    }
    return ready;
}

bool PulseAudioBackend::openStream() {
    // A pending linger close is cancelled first, so a stream about to close is kept and reused
    // (true) rather than replaced.
    cancelClosing();
    if (stream_ != nullptr) {
        return true;
    }
    if (context_ == nullptr || pa_context_get_state(context_) != PA_CONTEXT_READY) {
        return false;
    }
    // The mixer's own layout: little-endian float, 48 kHz, 2 channels.
    const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, kSampleRate, kChannels};
    stream_ = pa_stream_new(context_, "Playback", &sampleFormat, nullptr);
    if (stream_ == nullptr) {
        return false;
    }
    pa_stream_set_state_callback(stream_, &onStreamState, this);
    pa_stream_set_write_callback(stream_, &onWrite, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    // Only the target length is set: 0.04 s is 1920 frames, 15360 bytes. The -1 fields let the
    // server choose.
    attributes.tlength = static_cast<uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(kTargetLatency * 1e6), &sampleFormat));
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(-1);
    // ADJUST_LATENCY makes tlength the overall latency; the timing flags keep
    // pa_stream_get_latency in onWrite current without a server round trip per call.
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    // The half-made stream is released so stream_ returns to null and a later openStream() starts
    // afresh.
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) != 0) {
        closeStream();
        return false;
    }
    return true;
}

void PulseAudioBackend::closeStream() {
    cancelClosing();
    if (stream_ != nullptr) {
        // Call-backs are detached before disconnecting, so none for this stream reaches the
        // backend once stream_ is dropped.
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
}

// Frees a pending linger timer so onLingerOver never fires; the caller holds the lock.
void PulseAudioBackend::cancelClosing() {
    if (closing_ != nullptr) {
        pa_threaded_mainloop_get_api(loop_)->time_free(closing_);
        closing_ = nullptr;
    }
}

void PulseAudioBackend::setPlaying(bool playing) {
    if (loop_ == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(loop_);
    // A close already pending is left alone, so repeated pauses do not move the deadline: it stays
    // kLinger after the first.
    if (playing) {
        openStream();
    } else if (stream_ != nullptr && closing_ == nullptr && context_ != nullptr) {
        // pa_context_rttime_new takes an absolute time on the rtclock, hence now plus 500000
        // microseconds.
        closing_ = pa_context_rttime_new(context_,
                                         pa_rtclock_now() + static_cast<pa_usec_t>(kLinger * 1e6),
                                         &onLingerOver, this);
    }
    pa_threaded_mainloop_unlock(loop_);
}

bool PulseAudioBackend::hasStream() const {
    if (loop_ == nullptr) {
        return false;
    }
    // Locked because onLingerOver clears stream_ on the loop thread.
    pa_threaded_mainloop_lock(loop_);
    const bool open = stream_ != nullptr;
    pa_threaded_mainloop_unlock(loop_);
    return open;
}

// Stopping the loop thread first means no call-back runs while the timer, stream and context are
// freed without the lock. Each step checks and nulls its field, so the destructor and failure
// paths may call stop() repeatedly.
void PulseAudioBackend::stop() {
    if (loop_ != nullptr) {
        pa_threaded_mainloop_stop(loop_);
    }
    if (closing_ != nullptr) {
        pa_threaded_mainloop_get_api(loop_)->time_free(closing_);
        closing_ = nullptr;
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

}  // namespace tolvane::media::audio
