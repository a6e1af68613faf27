#pragma once

#include <cstddef>
#include <deque>

#include "output/display/VBlankSource.h"

namespace tolvane::output {

// The refresh period a display really runs at, from the v-blanks it reported over the last
// second or so. Until two v-blanks are known it is the nominal period. The counter lets
// v-blanks nobody saw still count, so missed events do not bias the figure.
class RefreshMeasurement {
  public:
    explicit RefreshMeasurement(double nominalRate = 60);

    void add(const VBlank& vblank);
    // Forgets the v-blanks seen so far, as after a move to another display.
    void reset(double nominalRate);

    double period() const;
    std::size_t sampleCount() const { return samples_.size(); }

    // 1/rate for a usable rate, else the period of 60 Hz.
    static double nominalPeriod(double rate);

  private:
    static constexpr std::size_t window = 64;

    double nominalPeriod_;
    std::deque<VBlank> samples_;
};

}  // namespace tolvane::output
