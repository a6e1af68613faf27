#include "output/display/RefreshMeasurement.h"

#include <cmath>

namespace tolvane::output {

namespace {
// Rates outside this range are not a display's; a screen reporting one gets 60 Hz timing.
constexpr double lowestRate = 1;
constexpr double highestRate = 1000;
}  // namespace

RefreshMeasurement::RefreshMeasurement(double nominalRate)
    : nominalPeriod_(nominalPeriod(nominalRate)) {}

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
    while (samples_.size() > 2 && samples_.back().counter - samples_.front().counter > window) {
        samples_.pop_front();
    }
}

void RefreshMeasurement::reset(double nominalRate) {
    nominalPeriod_ = nominalPeriod(nominalRate);
    samples_.clear();
}

double RefreshMeasurement::period() const {
    if (samples_.size() < 2) {
        return nominalPeriod_;
    }
    const double elapsed = samples_.back().hostTime - samples_.front().hostTime;
    const double refreshes =
        static_cast<double>(samples_.back().counter - samples_.front().counter);
    const double measured = elapsed / refreshes;
    return std::isfinite(measured) && measured > 0 ? measured : nominalPeriod_;
}

}  // namespace tolvane::output
