#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "output/display/VBlankSource.h"

namespace tolvane::output {

// The refresh period a display really runs at, from the v-blanks it reported over the last
// second or so, or the last few however long ago they came (the least-squares slope, so that a
// late report moves it little), and the steady beat of its refreshes from the last few
// seconds. Until two v-blanks are known the period is the nominal one. The counter lets v-blanks
// nobody saw still count, so missed events do not bias the figures.
class RefreshMeasurement {
  public:
    explicit RefreshMeasurement(double nominalRate = 60);

    void add(const VBlank& vblank);
    // Forgets the v-blanks seen so far, as after a move to another display.
    void reset(double nominalRate);

    double period() const { return period_; }
    // When the newest v-blank happened on the display's steady beat: the earliest time the
    // recent v-blanks put it at, never later than it was reported. Some sources report
    // a v-blank when a timer of theirs fires (an X server without a real display), late by up
    // to several milliseconds on a busy machine and never early; on this beat the frame a
    // refresh shows does not depend on how late its v-blank was reported. Until enough
    // v-blanks are known it is the time reported; 0 before any.
    double steadyTime() const { return steadyTime_; }
    std::size_t sampleCount() const { return samples_.size(); }

    // 1/rate for a usable rate, else the period of 60 Hz.
    static double nominalPeriod(double rate);

  private:
    // Refreshes the rate is measured over; the steady beat uses the longer window.
    static constexpr std::uint64_t window = 64;
    static constexpr std::uint64_t beatWindow = 256;
    static constexpr std::size_t steadyMinimum = 32;
    // A slope over fewer v-blanks than this, as after an output slept through refreshes,
    // takes the ones before the gap in: over the longer span a late report weighs little.
    static constexpr std::size_t slopeMinimum = 8;

    // The first of the samples no more than `refreshes` before the newest.
    std::deque<VBlank>::const_iterator lastOf(std::uint64_t refreshes) const;
    // The least-squares period of the samples from `first` to the newest.
    double slopeFrom(std::deque<VBlank>::const_iterator first) const;
    // The figures of the samples held, worked out once per v-blank (the steady time from the
    // period already worked out).
    double measuredPeriod() const;
    double measuredSteadyTime() const;

    double nominalPeriod_;
    std::deque<VBlank> samples_;
    double period_;
    double steadyTime_ = 0;
};

}  // namespace tolvane::output
