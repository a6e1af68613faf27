#include "output/display/RefreshMeasurement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace tolvane::output {
namespace {

TEST(RefreshMeasurement, NominalRatesOutsideADisplaysRangeCountAs60Hz) {
    struct Case {
        double rate;
        double period;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (const Case& c : {Case{60, 1 / 60.0}, Case{50, 1 / 50.0}, Case{144, 1 / 144.0},
                          Case{0, 1 / 60.0}, Case{-30, 1 / 60.0}, Case{nan, 1 / 60.0},
                          Case{infinity, 1 / 60.0}, Case{1e6, 1 / 60.0}}) {
        EXPECT_DOUBLE_EQ(RefreshMeasurement(c.rate).period(), c.period) << c.rate;
    }
}

TEST(RefreshMeasurement, FollowsTheLastSecondAndStartsOverWhenTheCounterGoesBack) {
    RefreshMeasurement measurement(60);
    // A minute at 59.94 Hz, then a display at 50 Hz: the figure follows within a second.
    std::uint64_t counter = 0;
    double time = 5;
    for (int i = 0; i < 3600; ++i) {
        measurement.add({++counter, time += 1 / 59.94});
    }
    EXPECT_NEAR(1 / measurement.period(), 59.94, 1e-6);
    EXPECT_LE(measurement.sampleCount(), 257u);
    for (int i = 0; i < 70; ++i) {
        measurement.add({++counter, time += 1 / 50.0});
    }
    EXPECT_NEAR(1 / measurement.period(), 50, 1e-6);

    // Another display's counter, lower than the last one: only what follows counts.
    measurement.add({3, 100});
    EXPECT_DOUBLE_EQ(measurement.period(), 1 / 60.0);
    measurement.add({5, 100 + 2 / 30.0});
    EXPECT_NEAR(1 / measurement.period(), 30, 1e-6);

    // A clock that stands still for a new counter is not a refresh.
    measurement.add({6, 100 + 2 / 30.0});
    EXPECT_DOUBLE_EQ(measurement.period(), 1 / 60.0);
}

TEST(RefreshMeasurement, TheSteadyTimeOfALateReportedVBlankIsOnTheDisplaysBeat) {
    // An X server without a display reports its v-blanks when a timer fires: on a fixed grid
    // of 16666 us, late on a busy machine, never early. The steady time must stay well inside
    // the 2 ms by which frames are picked ahead of a refresh. Fixed sequences of lateness (a
    // simple generator) keep the test repeatable.
    struct Case {
        const char* load;
        int oneInLate;     // one v-blank in this many is reported late by 2-8 ms
        double usualLate;  // the others by up to this
        double bound;
    };
    const double grid = 16666e-6;
    for (const Case& c : {Case{"timer mostly on time", 5, 0.5e-3, 0.75e-3},
                          Case{"every v-blank up to 6 ms late", 1, 0, 1.5e-3}}) {
        RefreshMeasurement measurement(60);
        std::uint32_t state = 12345;
        const auto random = [&state] {
            state = state * 1664525u + 1013904223u;
            return static_cast<double>(state >> 8) / (1 << 24);
        };
        double worstReported = 0, worstSteady = 0;
        for (std::uint64_t counter = 2'500'000; counter < 2'500'600; ++counter) {
            const double lateness =
                static_cast<int>(random() * c.oneInLate) == 0
                    ? (c.oneInLate == 1 ? 6e-3 * random() : 2e-3 + 6e-3 * random())
                    : c.usualLate * random();
            const double onGrid = static_cast<double>(counter) * grid;
            measurement.add({counter, onGrid + lateness});
            if (counter >= 2'500'100) {
                worstReported = std::max(worstReported, lateness);
                worstSteady = std::max(worstSteady, std::abs(measurement.steadyTime() - onGrid));
            }
        }
        EXPECT_GT(worstReported, 5e-3) << c.load;
        EXPECT_LT(worstSteady, c.bound) << c.load;
        EXPECT_NEAR(measurement.period(), grid, 50e-6) << c.load;
    }

    // Times reported exactly stay as they are, also right after a start.
    RefreshMeasurement exact(60);
    for (std::uint64_t counter = 1; counter < 100; ++counter) {
        exact.add({counter, 7 + static_cast<double>(counter) / 59.94});
        EXPECT_NEAR(exact.steadyTime(), 7 + static_cast<double>(counter) / 59.94, 1e-9);
    }
}

// An X server without a display names each v-blank by the refresh nearest to when its timer
// fired. On a busy machine many timers fire late, by up to a whole refresh, and one late by more
// than half a refresh reports the next refresh early. Most still fire on time, if fewer in a
// busy spell; the steady time stays on the server's beat all the same, so that the frames
// picked for successive refreshes keep an even cadence.
TEST(RefreshMeasurement, ReportsOfRefreshesNamedByTheNearestStayOnTheBeat) {
    const double grid = 16666e-6;
    std::uint32_t state = 2024;
    const auto random = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / (1 << 24);
    };
    RefreshMeasurement measurement(60);
    std::optional<std::uint64_t> lastCounter;
    double lowest = 0, highest = 0;
    int told = 0, early = 0;
    for (std::uint64_t due = 3'000'000; due < 3'000'000 + 1800; ++due) {
        // Two seconds of an idle machine, two of a busy one, two of a busier one.
        // As measured of a busy machine's server: on time or late by a few milliseconds, and
        // now and then by more than half a refresh.
        const double share = random();
        const std::array<double, 3> onTime{0.9, 0.45, 0.3};
        const double lateness = share < onTime[(due / 120) % 3] ? 1e-3 * random()
                                : share < 0.95                  ? 1e-3 + 7e-3 * random()
                                                                : 8.5e-3 + 8e-3 * random();
        const double fired = static_cast<double>(due) * grid + lateness;
        const auto counter = static_cast<std::uint64_t>(std::llround(fired / grid));
        if (lastCounter && counter <= *lastCounter) {
            continue;  // two timers named the same refresh: the server tells one
        }
        lastCounter = counter;
        measurement.add({counter, fired});
        const double off = measurement.steadyTime() - static_cast<double>(counter) * grid;
        early += fired < static_cast<double>(counter) * grid;
        if (++told > 60) {
            lowest = std::min(lowest, off);
            highest = std::max(highest, off);
        }
    }
    EXPECT_GT(early, 30) << "reports named a later refresh than they were for";
    EXPECT_GT(lowest, -1.5e-3);
    EXPECT_LT(highest, 1.5e-3);
    EXPECT_NEAR(measurement.period(), grid, 50e-6);
}

// An output that slept through refreshes comes back with a few v-blanks: its figure takes the
// ones before the gap in, so that reports late by a few milliseconds move it little.
TEST(RefreshMeasurement, AfterAGapTheFewNewVBlanksAreMeasuredWithTheOnesBefore) {
    RefreshMeasurement measurement(75);
    // Reports late by up to 5 ms, in turn.
    const auto late = [](std::uint64_t counter) { return counter % 2 == 0 ? 0.005 : 0.0; };
    for (std::uint64_t counter = 1; counter <= 8; ++counter) {
        measurement.add({counter, 10 + static_cast<double>(counter) / 60 + late(counter)});
    }
    for (std::uint64_t counter = 600; counter <= 602; ++counter) {
        measurement.add({counter, 10 + static_cast<double>(counter) / 60 + late(counter)});
        EXPECT_NEAR(1 / measurement.period(), 60, 0.1) << counter;
    }
}

}  // namespace
}  // namespace tolvane::output
