/*
 * Tests RecentReading, which calls a reading function and hands back its last result until that
 * result is as old as the given lifetime, with age measured on an injected clock. The first test
 * steps a FakeClock by exact amounts. The second has eight threads call at once and checks that
 * they share a single reading.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/RecentReading.h"

namespace tolvane::base {
namespace {

TEST(RecentReading, ReadsAgainOnlyOnceTheLastReadingIsAsOldAsItsLifetime) {
    FakeClock clock(100);
    int reads = 0;
    RecentReading<int> reading([&] { return ++reads; }, 1.0, clock);

    EXPECT_EQ(reading(), 1);
    clock.advance(0.999);
    EXPECT_EQ(reading(), 1);
    // After 0.999 s the reading is still younger than its 1 s lifetime. The extra 0.001 makes its
    // age exactly 1.0, and that is already enough to read again, so the lifetime bound is
    // inclusive.
    clock.advance(0.001);
    EXPECT_EQ(reading(), 2);
    // The lifetime runs from the new reading, not from the first.
    clock.advance(0.5);
    EXPECT_EQ(reading(), 2);
    // Five more seconds cause only one new reading, however much time has passed: three readings
    // in all.
    clock.advance(5);
    EXPECT_EQ(reading(), 3);
    EXPECT_EQ(reads, 3);
}

TEST(RecentReading, CallersAtOnceShareOneReading) {
    FakeClock clock;
    std::atomic<int> reads{0};
    RecentReading<int> reading([&] { return ++reads; }, 1.0, clock);
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    // The clock never advances across the 8000 calls, so exactly one call may read. A caller
    // arriving while that first reading is in progress must not start another, and every call must
    // see the value 1.
    for (int i = 0; i < 8; ++i) {
        callers.emplace_back([&] {
            for (int n = 0; n < 1000; ++n) {
                if (reading() != 1) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(reads.load(), 1);
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace tolvane::base
