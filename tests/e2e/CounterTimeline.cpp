#include "CounterTimeline.h"

#include <algorithm>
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
      // A grid period in whole microseconds is a hair off the rate's: 16666 us at 60 Hz.
      refreshesPerFrame_(std::lround(std::ceil(1.0 / (framesPerSecond * refreshPeriod) - 0.01))),
      refreshPeriod_(refreshPeriod) {}

long CounterTimeline::refreshOf(double time) const {
    return std::lround(std::floor(time / refreshPeriod_));
}

void CounterTimeline::note(double time, std::optional<int> index) {
    ++figures_.samples;
    if (!index) {
        ++figures_.unreadableSamples;
        return;
    }
    const std::optional<double> sampledBefore = lastSample_;
    lastSample_ = time;
    if (shown_ == index) {
        return;
    }
    const std::optional<int> before = shown_;
    shown_ = index;
    if (!before) {
        return;
    }
    // The picture changed between the sample before, which still showed the old one, and
    // this one: halfway is as close as the samples tell.
    const double changedAt = (*sampledBefore + time) / 2;
    const long refresh = refreshOf(changedAt);
    // Changes are timed from one to the next: the first change starts the count.
    if (lastChangeRefresh_) {
        const int steps = ((*index - *before) % clipFrames_ + clipFrames_) % clipFrames_;
        // However far the clip moved on, the picture before stayed up for `held` refreshes
        // while it was due for one frame's worth.
        const long held = refresh - *lastChangeRefresh_;
        figures_.missedRefreshes += std::max(0L, held - refreshesPerFrame_);
        figures_.skippedFrames += steps - 1;
        ++figures_.changes;
    } else {
        firstChange_ = changedAt;
    }
    lastChange_ = changedAt;
    lastChangeRefresh_ = refresh;
    figures_.refreshes = (*lastChange_ - *firstChange_) / refreshPeriod_;
}

}  // namespace tolvane::e2e
