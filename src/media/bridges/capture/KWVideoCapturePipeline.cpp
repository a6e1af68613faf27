#include "media/bridges/capture/KWVideoCapturePipeline.h"

#include <stdexcept>

#include "base/Log.h"
#include "base/ThreadName.h"
#include "media/bridges/capture/FrameConverter.h"

namespace tolvane::media::capture {

// What the frame thread, the session queue and posted deliveries share. The delegate is only
// ever called on the call-back queue, and only while the pipeline still exists.
struct KWVideoCapturePipeline::Core {
    std::mutex mutex;
    std::weak_ptr<KWVideoCapturePipelineDelegate> delegate;
    base::MainQueue* callbackQueue = nullptr;
    bool renderingEnabled = false;
    CapturedPicture currentPreview;
    bool deliveryPending = false;
    bool reportedBadBuffer = false;
    // Cleared by the pipeline's destructor, on the call-back queue's thread.
    KWVideoCapturePipeline* owner = nullptr;

    // Posts fn(delegate, pipeline) to the call-back queue if there is a delegate. Caller holds
    // the mutex.
    template <class F>
    void postToDelegate(const std::shared_ptr<Core>& self, F fn) {
        if (!callbackQueue || delegate.expired())
            return;
        callbackQueue->post([weak = std::weak_ptr<Core>(self), fn = std::move(fn)] {
            auto core = weak.lock();
            if (!core)
                return;
            std::shared_ptr<KWVideoCapturePipelineDelegate> d;
            {
                std::lock_guard lock(core->mutex);
                d = core->delegate.lock();
            }
            if (d && core->owner)
                fn(*d, *core->owner);
        });
    }
};

namespace {

void logTrace(const std::string& text) {
    base::trace(text);
}

}  // namespace

KWVideoCapturePipeline::KWVideoCapturePipeline(CaptureBackend& backend)
    : backend_(backend), core_(std::make_shared<Core>()) {
    core_->owner = this;
}

KWVideoCapturePipeline::~KWVideoCapturePipeline() {
    _sessionQueue.sync([this] { teardownSession(); });
    std::lock_guard lock(core_->mutex);
    core_->owner = nullptr;
    core_->currentPreview = {};
}

void KWVideoCapturePipeline::setDelegate(std::weak_ptr<KWVideoCapturePipelineDelegate> delegate,
                                         base::MainQueue* callbackQueue) {
    if (!delegate.expired() && !callbackQueue)
        throw std::invalid_argument("Caller must provide a delegateCallbackQueue");
    std::lock_guard lock(core_->mutex);
    core_->delegate = std::move(delegate);
    core_->callbackQueue = callbackQueue;
}

bool KWVideoCapturePipeline::selectDevice(const std::optional<CaptureDevice>& device) {
    std::uint64_t selection;
    {
        std::lock_guard lock(deviceMutex_);
        if (device == _videoDevice && !lost_) {
            // The stream may already be gone without the session queue knowing yet; the loss,
            // when it comes, has to build the session again rather than leave it without input.
            reselected_ = true;
            return false;
        }
        _videoDevice = device;
        lost_ = false;
        selection = ++selection_;
    }
    _sessionQueue.async([this, selection] {
        {
            std::lock_guard lock(deviceMutex_);
            // A later selection rebuilds the session itself; one rebuild is enough.
            if (selection != selection_)
                return;
        }
        // A rebuild that was already under way when this selection came picked it up.
        if (sessionExists_ && sessionSelection_ >= selection)
            return;
        {
            std::lock_guard lock(core_->mutex);
            core_->reportedBadBuffer = false;
        }
        if (!_running)
            return;
        teardownSession();
        setupSession();
        startSession();
    });
    return true;
}

void KWVideoCapturePipeline::startRunning() {
    _sessionQueue.sync([this] {
        setupSession();
        startSession();
        _running = true;
    });
}

void KWVideoCapturePipeline::stopRunning() {
    _sessionQueue.sync([this] {
        _running = false;
        teardownSession();
    });
}

bool KWVideoCapturePipeline::renderingEnabled() const {
    std::lock_guard lock(core_->mutex);
    return core_->renderingEnabled;
}

void KWVideoCapturePipeline::setRenderingEnabled(bool enabled) {
    std::lock_guard lock(core_->mutex);
    core_->renderingEnabled = enabled;
}

std::optional<CaptureDevice> KWVideoCapturePipeline::videoDevice() const {
    std::lock_guard lock(deviceMutex_);
    return _videoDevice;
}

void KWVideoCapturePipeline::setupSession() {
    if (sessionExists_)
        return;
    sessionExists_ = true;
    ++generation_;
    std::optional<CaptureDevice> device;
    {
        std::lock_guard lock(deviceMutex_);
        device = _videoDevice;
        sessionSelection_ = selection_;
        reselected_ = false;
        lost_ = false;
    }
    if (!device)
        return;
    CaptureError error;
    stream_ = backend_.open(*device, error);
    if (!stream_) {
        // Without its input the session runs without picture, as a device that cannot be
        // opened does; the owner sees no frames.
        logTrace("could not open capture device " + device->localizedName + ": " +
                 error.description + ", code " + std::to_string(error.code));
    }
}

void KWVideoCapturePipeline::startSession() {
    if (stream_) {
        videoThread_ = std::thread(videoLoop, core_, stream_.get(), this, generation_);
        logTrace("session started running");
    }
    std::lock_guard lock(core_->mutex);
    core_->postToDelegate(core_, [device = videoDevice()](auto& d, auto& p) {
        d.capturePipelineDidStartRunning(p, device);
    });
}

void KWVideoCapturePipeline::teardownSession() {
    if (!sessionExists_) {
        logTrace("-[KWVideoCapturePipeline teardownVideoPipeline] called");
        return;
    }
    if (stream_)
        stream_->interrupt();
    if (videoThread_.joinable()) {
        videoThread_.join();
        logTrace("session stopped running");
    }
    stream_.reset();
    sessionExists_ = false;
    std::lock_guard lock(core_->mutex);
    core_->currentPreview = {};
}

void KWVideoCapturePipeline::sessionLost(std::uint64_t generation) {
    if (generation != generation_ || !sessionExists_)
        return;
    logTrace("session was interrupted: the device went away");
    bool rebuild;
    {
        // Decided under the same lock as selectDevice, so that a re-selection either comes
        // before (and is answered here) or after (and sees the loss).
        std::lock_guard lock(deviceMutex_);
        rebuild = reselected_;
        lost_ = !rebuild;
    }
    teardownSession();
    if (!rebuild || !_running)
        return;
    for (;;) {
        setupSession();
        startSession();
        {
            std::lock_guard lock(deviceMutex_);
            if (stream_ || sessionSelection_ != selection_)
                return;
            // Gone after all. A selection of it while this attempt ran may be its return;
            // without one, the next selection of it tries again.
            if (!reselected_) {
                lost_ = true;
                return;
            }
        }
        teardownSession();
    }
}

void KWVideoCapturePipeline::handleNonRecoverableCaptureSessionRuntimeError(
    std::uint64_t generation, const CaptureError& error) {
    if (generation != generation_ || !sessionExists_)
        return;
    logTrace("fatal runtime error " + error.description + ", code " + std::to_string(error.code));
    _running = false;
    {
        // Queued before the device is closed, so that anyone who sees it closed finds the call
        // already waiting; the frame thread has ended, so the owner learns nothing early.
        std::lock_guard lock(core_->mutex);
        core_->postToDelegate(
            core_, [error](auto& d, auto& p) { d.capturePipelineDidStopRunning(p, error); });
    }
    teardownSession();
}

void KWVideoCapturePipeline::videoLoop(std::shared_ptr<Core> core, CaptureStream* stream,
                                       KWVideoCapturePipeline* pipeline, std::uint64_t generation) {
    base::setCurrentThreadName("capture.video");
    std::unique_ptr<FrameConverter> converter;
    const StreamFormat format = stream->format();
    auto teardownVideoPipeline = [&] {
        logTrace("-[KWVideoCapturePipeline teardownVideoPipeline] called");
        if (!converter)
            return;
        converter.reset();
        std::lock_guard lock(core->mutex);
        core->currentPreview = {};
        logTrace("-[KWVideoCapturePipeline teardownVideoPipeline] finished teardown");
    };
    for (;;) {
        RawBuffer buffer;
        CaptureError error;
        const auto next = stream->next(250, buffer, error);
        if (next == CaptureStream::Next::timeout)
            continue;
        if (next == CaptureStream::Next::interrupted)
            break;
        if (next == CaptureStream::Next::disconnected || next == CaptureStream::Next::failed) {
            teardownVideoPipeline();
            // The session queue joins this thread, so it is told and this thread ends.
            if (next == CaptureStream::Next::disconnected)
                pipeline->_sessionQueue.async(
                    [pipeline, generation] { pipeline->sessionLost(generation); });
            else
                pipeline->_sessionQueue.async([pipeline, generation, error] {
                    pipeline->handleNonRecoverableCaptureSessionRuntimeError(generation, error);
                });
            return;
        }
        if (!converter) {
            // The first frame only sets the pipeline up for the stream's format.
            logTrace(
                "-[KWVideoCapturePipeline setupVideoPipelineWithInputFormatDescription:] called");
            converter = std::make_unique<FrameConverter>(format);
            continue;
        }
        {
            std::lock_guard lock(core->mutex);
            if (!core->renderingEnabled)
                continue;
        }
        std::string problem;
        CapturedPicture picture = converter->convert(buffer, problem);
        std::lock_guard lock(core->mutex);
        if (!picture) {
            if (!core->reportedBadBuffer) {
                core->reportedBadBuffer = true;
                logTrace("capture buffers dropped: " + problem);
            }
            core->postToDelegate(
                core, [](auto& d, auto& p) { d.capturePipelineDidRunOutOfPreviewBuffers(p); });
            continue;
        }
        if (!core->callbackQueue || core->delegate.expired())
            continue;
        core->currentPreview = std::move(picture);
        if (core->deliveryPending)
            continue;
        core->deliveryPending = true;
        core->callbackQueue->post([weak = std::weak_ptr<Core>(core)] {
            auto c = weak.lock();
            if (!c)
                return;
            CapturedPicture taken;
            std::shared_ptr<KWVideoCapturePipelineDelegate> d;
            {
                std::lock_guard lock(c->mutex);
                c->deliveryPending = false;
                taken = std::move(c->currentPreview);
                c->currentPreview = {};
                d = c->delegate.lock();
            }
            if (taken && d && c->owner)
                d->capturePipelinePreviewPixelBufferReadyForDisplay(*c->owner, taken);
        });
    }
    teardownVideoPipeline();
}

}  // namespace tolvane::media::capture
