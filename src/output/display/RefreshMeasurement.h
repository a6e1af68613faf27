#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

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
    // When the newest v-blank happened on the display's steady beat: where the lowest fifth of
    // the recent v-blanks put it, within half a period of when it was reported. Some sources
    // report a v-blank when a timer of theirs fires (an X server without a real display), late
    // by up to a whole refresh and more on a busy machine, and name it by the refresh nearest
    // to that time: a timer late by more than half a refresh reports the next refresh early.
    // Most v-blanks still come on time, so the lowest fifth lies on the beat, clear of the
    // few reported early; on this beat the frame a refresh shows does not depend on how its
    // v-blank was reported. Until enough v-blanks are known it is the time reported; 0 before
    // any.
    double steadyTime() const { return steadyTime_; }
    std::size_t sampleCount() const { return samples_.size(); }

    // 1/rate for a usable rate, else the period of 60 Hz.
    static double nominalPeriod(double rate);

  private:
    // Refreshes the rate is measured over; the steady beat uses the longer window.
    static constexpr std::uint64_t window = 64;
    static constexpr std::uint64_t beatWindow = 256;
    static constexpr std::size_t steadyMinimum = 32;
    // The share of the v-blanks that lie on or before the beat: the on-time ones, and how far
    // under them (in periods) their earliest may lie.
    static constexpr double steadyShare = 0.2;
    static constexpr double steadyGathering = 1.0 / 16;
    // A slope over fewer v-blanks than this, as after an output slept through refreshes,
    // takes the ones before the gap in: over the longer span a late report weighs little.
    static constexpr std::size_t slopeMinimum = 8;

    // The first of the samples no more than `refreshes` before the newest.
    std::deque<VBlank>::const_iterator lastOf(std::uint64_t refreshes) const;
    // The least-squares period of the samples from `first` to the newest.
    double slopeFrom(std::deque<VBlank>::const_iterator first) const;
    // Where the samples from `first` to `last` put the newest v-blank's refresh on `beat`,
    // relative to when it was reported: taken at `steadyShare` of them.
    double lowLevel(std::deque<VBlank>::const_iterator first,
                    std::deque<VBlank>::const_iterator last, double beat) const;
    // The period that keeps the low level of the older and the newer half of the samples apart
    // by nothing: the beat, which late reports, as a least-squares slope, would tilt.
    double beatAround(double reference) const;
    // The figures of the samples held, worked out once per v-blank (the steady time from the
    // period already worked out).
    double measuredPeriod() const;
    double measuredSteadyTime();

    double nominalPeriod_;
    std::deque<VBlank> samples_;
    double period_;
    // The beat the last steady time was worked out on; 0 while not known.
    double beat_ = 0;
    double steadyTime_ = 0;
    // Room for lowLevel()'s offsets, reused from one refresh to the next.
    mutable std::vector<double> offsets_;
};

}  // namespace tolvane::output
