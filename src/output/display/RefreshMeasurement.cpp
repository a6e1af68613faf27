#include "output/display/RefreshMeasurement.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

double RefreshMeasurement::lowLevel(std::deque<VBlank>::const_iterator first,
                                    std::deque<VBlank>::const_iterator last, double beat) const {
    const VBlank& newest = samples_.back();
    // Taken every refresh: the buffer is kept rather than allocated each time.
    std::vector<double>& offsets = offsets_;
    offsets.clear();
    for (auto v = first; v != last; ++v) {
        offsets.push_back(v->hostTime - newest.hostTime +
                          static_cast<double>(newest.counter - v->counter) * beat);
    }
    const auto at = offsets.begin() +
                    static_cast<std::ptrdiff_t>(steadyShare * static_cast<double>(offsets.size()));
    std::nth_element(offsets.begin(), at, offsets.end());
    // The on-time v-blanks gather within a millisecond or so; the earliest of those just under
    // the share is their edge, where a whole run of reports late by a few milliseconds (none on
    // time) puts the share itself too late. The few reported early lie further off.
    const double edge = *at - period_ * steadyGathering;
    double level = *at;
    for (auto offset = offsets.begin(); offset != at; ++offset) {
        if (*offset >= edge) {
            level = std::min(level, *offset);
        }
    }
    return level;
}

double RefreshMeasurement::beatAround(double reference) const {
    const std::uint64_t middle =
        samples_.front().counter + (samples_.back().counter - samples_.front().counter) / 2;
    const auto newer = std::find_if(samples_.begin(), samples_.end(),
                                    [middle](const VBlank& v) { return v.counter > middle; });
    const auto count = [](auto first, auto last) { return static_cast<double>(last - first); };
    if (count(samples_.begin(), newer) < steadyMinimum / 2 ||
        count(newer, samples_.end()) < steadyMinimum / 2) {
        return reference;
    }
    const auto meanCounter = [&](auto first, auto last) {
        double sum = 0;
        for (auto v = first; v != last; ++v) {
            sum += static_cast<double>(samples_.back().counter - v->counter);
        }
        return sum / count(first, last);
    };
    // On `reference`, the newer half's level lies off the older one's by the slope's error
    // times the refreshes between their middles.
    const double apart = meanCounter(samples_.begin(), newer) - meanCounter(newer, samples_.end());
    const double drift =
        lowLevel(newer, samples_.end(), reference) - lowLevel(samples_.begin(), newer, reference);
    return reference + drift / apart;
}

void RefreshMeasurement::reset(double nominalRate) {
    nominalPeriod_ = nominalPeriod(nominalRate);
    samples_.clear();
    period_ = nominalPeriod_;
    beat_ = 0;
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

double RefreshMeasurement::measuredSteadyTime() {
    const VBlank& newest = samples_.back();
    if (samples_.size() < steadyMinimum) {
        beat_ = 0;
        return newest.hostTime;
    }
    // The beat from the longer window is the surer, unless the display's rate has just
    // changed; then the last second's slope carries the time over the last few refreshes.
    const double recent = period_;
    const auto agrees = [recent](double beat) { return std::fabs(beat - recent) <= recent * 0.01; };
    const double beat = beatAround(beat_ > 0 && agrees(beat_) ? beat_ : recent);
    double steady = 0;
    if (agrees(beat)) {
        beat_ = beat;
        steady = newest.hostTime + lowLevel(samples_.begin(), samples_.end(), beat);
    } else {
        beat_ = 0;
        steady = newest.hostTime;
        for (auto v = lastOf(steadyMinimum / 2); v != samples_.end(); ++v) {
            steady = std::min(
                steady, v->hostTime + static_cast<double>(newest.counter - v->counter) * recent);
        }
    }
    // However the v-blanks were reported, a refresh is not moved by half a period or more.
    return std::clamp(steady, newest.hostTime - recent / 2, newest.hostTime + recent / 2);
}

}  // namespace tolvane::output
