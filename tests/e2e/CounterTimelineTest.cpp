#include <gtest/gtest.h>

#include <vector>

#include "CounterTimeline.h"

// The soak's count of missed refreshes: what a watcher of a 30 fps counter on a 60 Hz display
// should count, from samples taken a little after each change.

namespace tolvane::e2e {
namespace {

constexpr double kRefresh = 1.0 / 60;
constexpr int kClipFrames = 90;

struct Shown {
    int index;
    int refreshes;  // how long it stayed
};

struct TimelineCase {
    const char* what;
    std::vector<Shown> shown;
    long missed;
    long skipped;
};

CounterTimeline::Figures watch(const std::vector<Shown>& shown) {
    CounterTimeline timeline(kClipFrames, 30, kRefresh);
    double time = 0;
    for (const Shown& frame : shown) {
        // Sampled every 4 ms with a little late jitter, the way the sampler sees it.
        for (double at = 0; at < frame.refreshes * kRefresh; at += 0.004) {
            timeline.note(time + at + 0.003, frame.index);
        }
        time += frame.refreshes * kRefresh;
    }
    return timeline.figures();
}

TEST(CounterTimelineTest, CountsRefreshesWithoutANewPictureAndFramesLeftOut) {
    const std::vector<TimelineCase> cases = {
        {"steady", {{10, 2}, {11, 2}, {12, 2}, {13, 2}, {14, 2}}, 0, 0},
        {"one frame held a refresh too long", {{10, 2}, {11, 3}, {12, 2}, {13, 2}}, 1, 0},
        {"held, then caught up with a short frame", {{10, 2}, {11, 3}, {12, 1}, {13, 2}}, 1, 0},
        {"a frame left out after a stall", {{10, 2}, {11, 4}, {13, 2}, {14, 2}}, 2, 1},
        {"a frame left out on time", {{10, 2}, {11, 2}, {13, 2}, {14, 2}}, 0, 1},
        {"a stall of five refreshes", {{10, 2}, {11, 7}, {12, 2}, {13, 2}}, 5, 0},
        {"the loop from the last frame to the first", {{88, 2}, {89, 2}, {0, 2}, {1, 2}}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto figures = watch(c.shown);
        EXPECT_EQ(figures.missedRefreshes, c.missed);
        EXPECT_EQ(figures.skippedFrames, c.skipped);
        EXPECT_EQ(figures.changes, static_cast<long>(c.shown.size()) - 2);
    }
}

TEST(CounterTimelineTest, ReadsTheIndexFromTheStripesAndRefusesOtherPictures) {
    // Eight stripes of 4 pixels; bit 0 at the left.
    const auto row = [](int index, std::uint32_t dark, std::uint32_t light) {
        std::vector<std::uint32_t> pixels;
        for (int bit = 0; bit < 8; ++bit) {
            pixels.insert(pixels.end(), 4, (index >> bit) & 1 ? light : dark);
        }
        return pixels;
    };
    EXPECT_EQ(counterIndex(row(0, 0x000000, 0xffffff)), 0);
    EXPECT_EQ(counterIndex(row(89, 0x101010, 0xebebeb)), 89);
    EXPECT_EQ(counterIndex(row(255, 0x000000, 0xffffff)), 255);
    EXPECT_EQ(counterIndex(row(5, 0x000000, 0x808080)), std::nullopt) << "grey is no stripe";
    EXPECT_EQ(counterIndex({}), std::nullopt);
}

}  // namespace
}  // namespace tolvane::e2e
