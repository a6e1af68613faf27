#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tolvane::e2e {

// The index a counter frame (eight black or white stripes, bit 0 at the left) shows in a row
// of pixels (0xRRGGBB) that spans the picture's width; none when the row shows no counter
// frame (a stripe neither clearly black nor clearly white).
std::optional<int> counterIndex(const std::vector<std::uint32_t>& row);

// What a watcher of a looping counter clip saw refresh by refresh, from samples of the screen
// stamped with the time they were taken. Refreshes lie on a grid: refresh n starts at n
// refresh periods of the samples' clock. A picture is on time when it reaches the screen within
// the refresh it was due for; where in that refresh does not matter, as a display shows it from
// the next one either way. A frame held on screen for more refreshes than one frame period
// means refreshes in which the output had no new picture in time: missed refreshes. An index
// left out is a skipped frame.
class CounterTimeline {
  public:
    struct Figures {
        double refreshes = 0;  // the refreshes between the first and the last change seen
        long changes = 0;
        long missedRefreshes = 0;
        long skippedFrames = 0;
        long samples = 0;
        long unreadableSamples = 0;
    };

    // `clipFrames` frames looping at `framesPerSecond` on a display refreshing every
    // `refreshPeriod` seconds, its refreshes starting at whole multiples of the period.
    CounterTimeline(int clipFrames, double framesPerSecond, double refreshPeriod);

    // One sample taken at `time` (seconds on a monotonic clock).
    void note(double time, std::optional<int> index);
    const Figures& figures() const { return figures_; }
    // When the picture last changed; none before the first change.
    std::optional<double> lastChange() const { return lastChange_; }

  private:
    long refreshOf(double time) const;

    int clipFrames_;
    // The refreshes a frame may stay on screen: 2 for 30 frames a second at 60 Hz, 3 for 25
    // (which alternate 2 and 3).
    long refreshesPerFrame_;
    double refreshPeriod_;
    std::optional<int> shown_;
    std::optional<double> lastSample_;
    std::optional<long> lastChangeRefresh_;
    std::optional<double> firstChange_;
    std::optional<double> lastChange_;
    Figures figures_;
};

}  // namespace tolvane::e2e
