#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/MainQueue.h"
#include "media/bridges/capture/KWVideoCapturePipeline.h"
#include "playback/FrameSource.h"

namespace tolvane::playback {

// The base source of a layer that shows a local capture device, named by a capture string
// ("F", "B" or "X", optionally "/" and the device's percent-encoded identifier). Follows
// devices coming and going, shows the newest picture once per refresh (mirrored for a front
// camera) and one grey frame while no device is there. Main thread.
class FrameSourceVideoCapture : public FrameSource {
  public:
    enum class DeviceType { frontCamera, backCamera, external };

    struct Params {
        std::optional<DeviceType> deviceType;
        std::optional<std::string> deviceID;

        static Params parse(const std::string& captureString);
    };
    struct Options {
        media::capture::CaptureBackend* backend = nullptr;  // nullptr: the machine's devices
        base::MainQueue* mainQueue = nullptr;               // nullptr: the shared main queue
        const base::Clock* clock = nullptr;                 // nullptr: monotonic
    };

    FrameSourceVideoCapture(Params params, Options options);
    ~FrameSourceVideoCapture() override;

    std::optional<Frame> aquireNextFrame(double hostTime) override;

    std::optional<media::capture::CaptureDevice> findDevice() const;
    // The capture string of every present device, in the device list's order: the names under
    // which a screen reports its machine's video inputs ("X" alone for a device without an
    // identifier). nullptr: the machine's devices.
    static std::vector<std::string> videoInputs(media::capture::CaptureBackend* backend = nullptr);
    const Params& params() const { return params_; }
    static DeviceType kindOf(const media::capture::CaptureDevice& device);

  private:
    struct PipelineDelegate;

    void start();
    void stop();
    void changeDeviceIfNeeded();

    Params params_;
    media::capture::CaptureBackend& backend_;
    base::MainQueue& mainQueue_;
    std::unique_ptr<media::capture::KWVideoCapturePipeline> capturePipeline_;
    std::shared_ptr<PipelineDelegate> delegate_;
    std::shared_ptr<FrameSourceVideoCapture*> alive_;
    int changeHandler_ = 0;
    bool aquired_ = false;
    media::capture::CapturedPicture pendingPixelBuffer_;
};

}  // namespace tolvane::playback
