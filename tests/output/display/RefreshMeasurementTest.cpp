#include "output/display/RefreshMeasurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
    EXPECT_LE(measurement.sampleCount(), 65u);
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

}  // namespace
}  // namespace tolvane::output
