#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "playback/Frame.h"

namespace tolvane::playback {

// Holds frames back by a video delay given in milliseconds, counted in processed refreshes at
// the display's refresh rate. The line advances only when a frame (or the absence of one) is
// pushed through it, and its length follows the delay from the next push on.
class DelayLine {
  public:
    // The longest delay in frames: two seconds at 60 Hz. Every held frame keeps its picture
    // alive (a decoded video frame: about 3 MB at 1080p, 12 MB at 2160p), so the line must stay
    // short whatever a received state asks for; two seconds cover the latency of any display
    // or sound system a delay is meant to match.
    static constexpr std::size_t kMaxFrames = 120;

    // Whole frames of a delay at a refresh rate: rounded to the nearest, halves away from zero,
    // at most kMaxFrames; 0 for a negative delay or a rate that is not a positive number.
    static std::size_t frameCount(double delayMs, double refreshRate);

    // Pushes `frame` (none: nothing new this refresh) and returns what leaves the line: none
    // while the line fills. Without a delay the frame passes straight through, or, when none
    // came, the oldest frame still held is released once; the line is then emptied.
    std::optional<Frame> push(std::optional<Frame> frame, double delayMs, double refreshRate);

    std::size_t size() const { return entries_.size(); }

  private:
    // Newest at the front.
    std::deque<std::optional<Frame>> entries_;
};

}  // namespace tolvane::playback
