#include "output/display/RefreshMeasurement.h"

#include <algorithm>
#include <cmath>

namespace tolvane::output {

namespace {
// Rates outside this range are not a display's; a screen reporting one gets 60 Hz timing.
constexpr double lowestRate = 1;
constexpr double highestRate = 1000;
}  // namespace

RefreshMeasurement::RefreshMeasurement(double nominalRate)
    : nominalPeriod_(nominalPeriod(nominalRate)), period_(nominalPeriod_) {}

double RefreshMeasurement::nominalPeriod(double rate) {
    if (!std::isfinite(rate) || rate < lowestRate || rate > highestRate) {
        return 1.0 / 60;
    }
    return 1.0 / rate;
}

void RefreshMeasurement::add(const VBlank& vblank) {
    if (!samples_.empty()) {
        const VBlank& last = samples_.back();
        // A counter or clock that went back belongs to another display: start over.
        if (vblank.counter <= last.counter || !(vblank.hostTime > last.hostTime)) {
            samples_.clear();
        }
    }
    samples_.push_back(vblank);
    while (samples_.size() > slopeMinimum &&
           samples_.back().counter - samples_.front().counter > beatWindow) {
        samples_.pop_front();
    }
    period_ = measuredPeriod();
    steadyTime_ = measuredSteadyTime();
}

void RefreshMeasurement::reset(double nominalRate) {
    nominalPeriod_ = nominalPeriod(nominalRate);
    samples_.clear();
    period_ = nominalPeriod_;
    steadyTime_ = 0;
}

std::deque<VBlank>::const_iterator RefreshMeasurement::lastOf(std::uint64_t refreshes) const {
    const std::uint64_t newest = samples_.back().counter;
    auto first = samples_.end() - 1;
    while (first != samples_.begin() && newest - (first - 1)->counter <= refreshes) {
        --first;
    }
    return first;
}

double RefreshMeasurement::slopeFrom(std::deque<VBlank>::const_iterator first) const {
    // Counters and times relative to the newest v-blank keep the sums small and exact.
    const VBlank& newest = samples_.back();
    double n = 0, sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
    for (auto v = first; v != samples_.end(); ++v) {
        const double x = -static_cast<double>(newest.counter - v->counter);
        const double y = v->hostTime - newest.hostTime;
        n += 1;
        sumX += x;
        sumY += y;
        sumXX += x * x;
        sumXY += x * y;
    }
    const double slope = (n * sumXY - sumX * sumY) / (n * sumXX - sumX * sumX);
    return std::isfinite(slope) && slope > 0 ? slope : nominalPeriod_;
}

double RefreshMeasurement::measuredPeriod() const {
    if (samples_.size() < 2) {
        return nominalPeriod_;
    }
    auto first = lastOf(window);
    const auto fewest = static_cast<std::ptrdiff_t>(std::min(samples_.size(), slopeMinimum));
    if (samples_.end() - first < fewest) {
        first = samples_.end() - fewest;
    }
    return slopeFrom(first);
}

double RefreshMeasurement::measuredSteadyTime() const {
    const VBlank& newest = samples_.back();
    if (samples_.size() < steadyMinimum) {
        return newest.hostTime;
    }
    // The beat's slope from the longer window is the surer, unless the display's rate has
    // just changed; then the last second's slope carries the time over fewer refreshes.
    const double recent = period_;
    double beat = slopeFrom(samples_.begin());
    std::uint64_t envelope = window;
    if (std::fabs(beat - recent) > recent * 0.01) {
        beat = recent;
        envelope = steadyMinimum / 2;
    }
    double earliest = newest.hostTime;
    for (auto v = lastOf(envelope); v != samples_.end(); ++v) {
        earliest = std::min(earliest,
                            v->hostTime + static_cast<double>(newest.counter - v->counter) * beat);
    }
    // However the v-blanks were reported, a refresh is not moved by half a period or more.
    return std::max(earliest, newest.hostTime - recent / 2);
}

}  // namespace tolvane::output
