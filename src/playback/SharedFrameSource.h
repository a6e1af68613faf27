#pragma once

#include <memory>
#include <optional>
#include <unordered_map>

#include "playback/FrameSource.h"

namespace tolvane::playback {

// One live input (an NDI stream or a capture device) that several layers show: live inputs
// cannot be opened twice, so a composition keeps one per medium and every layer gets its own
// wrapper over it. Lives as long as a wrapper holds it; its base goes with it. Main thread.
class SharedFrameSource {
  public:
    explicit SharedFrameSource(std::shared_ptr<FrameSource> base) : base_(std::move(base)) {}

    const std::shared_ptr<FrameSource>& base() const { return base_; }
    // Host time of the last refresh in which the base produced a new frame.
    std::optional<double> lastHostTime;

    // Records the volume a wrapper asks for (negative counts as 0) and gives the base the
    // loudest of all recorded volumes.
    void setAudioUser(const void* wrapper, float volume);

  private:
    std::shared_ptr<FrameSource> base_;
    // Wrapper identity -> last volume it asked for; entries stay until the shared source goes.
    std::unordered_map<const void*, float> audioUsers_;
};

// A layer's own view of a shared live source: its own rate, stalling delay and preroll state,
// while the frames come from the shared base, which advances once per refresh however many
// layers show it.
class FrameSourceSharedWrapper : public FrameSource {
  public:
    explicit FrameSourceSharedWrapper(std::shared_ptr<SharedFrameSource> shared,
                                      const base::Clock& clock = base::MonotonicClock::shared());

    const std::shared_ptr<SharedFrameSource>& shared() const { return shared_; }

    std::optional<Frame> aquireNextFrame(double hostTime) override;
    std::optional<double> currentTime() const override { return currentTime_; }
    void setVolume(float volume) override;

  private:
    std::shared_ptr<SharedFrameSource> shared_;
    std::optional<double> currentTime_;
    std::optional<double> lastHostTime_;
};

}  // namespace tolvane::playback
