#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/MainQueue.h"
#include "base/SerialQueue.h"
#include "media/bridges/capture/CaptureDevice.h"
#include "media/bridges/capture/CapturedPicture.h"

namespace tolvane::media::capture {

class KWVideoCapturePipeline;

// Told what the pipeline does; every call arrives on the call-back queue given with it.
class KWVideoCapturePipelineDelegate {
  public:
    virtual ~KWVideoCapturePipelineDelegate() = default;
    virtual void capturePipelineDidStartRunning(KWVideoCapturePipeline& pipeline,
                                                const std::optional<CaptureDevice>& device) = 0;
    virtual void capturePipelineDidStopRunning(KWVideoCapturePipeline& pipeline,
                                               const CaptureError& error) = 0;
    virtual void capturePipelinePreviewPixelBufferReadyForDisplay(
        KWVideoCapturePipeline& pipeline, const CapturedPicture& picture) = 0;
    virtual void capturePipelineDidRunOutOfPreviewBuffers(KWVideoCapturePipeline& pipeline) = 0;
};

// Streams one capture device: session work on a serial queue, frames on a thread of their own,
// and only the newest picture handed to the delegate when its queue falls behind. Frame and
// session threads never touch the delegate: they post to the call-back queue.
class KWVideoCapturePipeline {
  public:
    explicit KWVideoCapturePipeline(CaptureBackend& backend);
    ~KWVideoCapturePipeline();
    KWVideoCapturePipeline(const KWVideoCapturePipeline&) = delete;
    KWVideoCapturePipeline& operator=(const KWVideoCapturePipeline&) = delete;

    // Throws std::invalid_argument "Caller must provide a delegateCallbackQueue" for a delegate
    // without a queue; with neither it clears both.
    void setDelegate(std::weak_ptr<KWVideoCapturePipelineDelegate> delegate,
                     base::MainQueue* callbackQueue);
    // True when the device differs from the current one (or the current one was lost); a
    // running pipeline then moves to it.
    bool selectDevice(const std::optional<CaptureDevice>& device);
    void startRunning();
    void stopRunning();
    bool renderingEnabled() const;
    void setRenderingEnabled(bool enabled);
    std::optional<CaptureDevice> videoDevice() const;

  private:
    struct Core;

    void setupSession();
    void startSession();
    void teardownSession();
    void sessionLost(std::uint64_t generation);
    void handleNonRecoverableCaptureSessionRuntimeError(std::uint64_t generation,
                                                        const CaptureError& error);
    static void videoLoop(std::shared_ptr<Core> core, CaptureStream* stream,
                          KWVideoCapturePipeline* pipeline, std::uint64_t generation);

    CaptureBackend& backend_;
    std::shared_ptr<Core> core_;
    mutable std::mutex deviceMutex_;
    std::optional<CaptureDevice> _videoDevice;
    bool lost_ = false;  // the device went away under a running session
    // The current device was selected again after the session was built on it: the owner saw
    // it listed, possibly plugged back in while the loss of its old stream was still on its way.
    bool reselected_ = false;
    std::uint64_t selection_ = 0;

    // Session queue only.
    bool _running = false;
    bool sessionExists_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t sessionSelection_ = 0;  // the selection the session was built for
    std::unique_ptr<CaptureStream> stream_;
    std::thread videoThread_;
    // Last, so that work still queued at destruction finds every other member alive.
    base::SerialQueue _sessionQueue{"capturepipeline.session"};
};

}  // namespace tolvane::media::capture
