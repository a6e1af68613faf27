#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "output/display/VBlank.h"

namespace tolvane::output {

// One picture put on screen by a scene view.
struct PresentedFrame {
    std::uint64_t frameSerial = 0;
    // The refresh the main thread handed the picture over for.
    VBlank vblank;
    // Host time (CLOCK_MONOTONIC seconds) when the buffer swap or flush returned.
    double presentedAt = 0;
};

// The last pictures a scene view presented, newest last, so that tests can tell which frame
// was on screen at which refresh. Written by the render thread, read from any thread. Keeps
// nothing while its capacity is 0.
class PresentedFrameLog {
  public:
    void setCapacity(std::size_t capacity);
    void record(const PresentedFrame& frame);
    std::vector<PresentedFrame> entries() const;
    // Every picture presented, including those no longer kept.
    std::uint64_t presentedCount() const;
    // A picture handed over was replaced by a newer one before it could be drawn.
    void recordDropped();
    std::uint64_t droppedCount() const;

  private:
    mutable std::mutex mutex_;
    std::size_t capacity_ = 0;
    std::deque<PresentedFrame> entries_;
    std::uint64_t presented_ = 0;
    std::uint64_t dropped_ = 0;
};

}  // namespace tolvane::output
