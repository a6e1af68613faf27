#pragma once

#include <string>

#include "playback/FrameSource.h"

namespace tolvane::playback {

// An NDI stream while no NDI runtime is present: the receiver never hands over a frame, so the
// layer shows nothing and its wrapper never reports a new frame. Live inputs allow one second
// without frames before the output counts as stalled.
class FrameSourceNDIUnavailable : public FrameSource {
  public:
    FrameSourceNDIUnavailable(std::string streamName, bool lowBandwidth);

    const std::string& streamName() const { return streamName_; }
    bool lowBandwidth() const { return lowBandwidth_; }

    std::optional<Frame> aquireNextFrame(double hostTime) override;

  private:
    std::string streamName_;
    bool lowBandwidth_;
};

// A capture device while no capture devices can be opened: as for a device that is not
// present, one grey placeholder frame, then nothing new.
class FrameSourceVideoCaptureUnavailable : public FrameSource {
  public:
    explicit FrameSourceVideoCaptureUnavailable(std::string device);

    const std::string& device() const { return device_; }

    std::optional<Frame> aquireNextFrame(double hostTime) override;

  private:
    std::string device_;
    bool aquired_ = false;
};

}  // namespace tolvane::playback
