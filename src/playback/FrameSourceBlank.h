#pragma once

#include <memory>

#include "playback/FrameSource.h"

namespace tolvane::playback {

// Stands in wherever a layer has nothing to show: one black, dimmed frame, then nothing new.
// Main thread.
class FrameSourceBlank : public FrameSource {
  public:
    using FrameSource::FrameSource;

    // The process-wide blank of info layers: it has already handed out its frame, so it never
    // yields one, and it never stalls.
    static const std::shared_ptr<FrameSourceBlank>& shared();

    bool emittedFirstFrame() const { return emittedFirstFrame_; }

    std::optional<Frame> aquireNextFrame(double hostTime) override;
    bool keepsTime() const override { return false; }

  private:
    bool emittedFirstFrame_ = false;
};

}  // namespace tolvane::playback
