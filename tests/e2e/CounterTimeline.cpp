#include "CounterTimeline.h"

#include <cmath>

#include "ScreenSampler.h"

namespace tolvane::e2e {
namespace {

constexpr int kStripes = 8;
constexpr int kDark = 64;
constexpr int kLight = 192;

}  // namespace

std::optional<int> counterIndex(const std::vector<std::uint32_t>& row) {
    if (row.size() < kStripes) {
        return std::nullopt;
    }
    int index = 0;
    const std::size_t stripeWidth = row.size() / kStripes;
    for (int bit = 0; bit < kStripes; ++bit) {
        // The middle of a stripe, away from the scaling's soft edges.
        const int level = greenOf(row[bit * stripeWidth + stripeWidth / 2]);
        if (level > kDark && level < kLight) {
            return std::nullopt;
        }
        index |= (level >= kLight ? 1 : 0) << bit;
    }
    return index;
}

CounterTimeline::CounterTimeline(int clipFrames, double framesPerSecond, double refreshPeriod)
    : clipFrames_(clipFrames),
      refreshesPerFrame_(1.0 / (framesPerSecond * refreshPeriod)),
      refreshPeriod_(refreshPeriod) {}

void CounterTimeline::note(double time, std::optional<int> index) {
    ++figures_.samples;
    if (!index) {
        ++figures_.unreadableSamples;
        return;
    }
    if (shown_ == index) {
        return;
    }
    const std::optional<int> before = shown_;
    shown_ = index;
    if (!before) {
        return;
    }
    // Changes are timed from one to the next: the first change starts the count.
    if (lastChange_) {
        const int steps = ((*index - *before) % clipFrames_ + clipFrames_) % clipFrames_;
        const double held = (time - *lastChange_) / refreshPeriod_;
        // However far the clip moved on, the picture before stayed up for `held` refreshes
        // while it was due for one frame's worth.
        figures_.missedRefreshes += std::max(0L, std::lround(held - refreshesPerFrame_));
        figures_.skippedFrames += steps - 1;
        ++figures_.changes;
    } else {
        firstChange_ = time;
    }
    lastChange_ = time;
    figures_.refreshes = (*lastChange_ - *firstChange_) / refreshPeriod_;
}

}  // namespace tolvane::e2e
