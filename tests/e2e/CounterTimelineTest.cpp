#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "CounterTimeline.h"

// The soak's count of missed refreshes: what a watcher of a 30 fps counter on a 60 Hz display
// should count from samples of the screen, where a picture reaches the screen some time into
// the refresh it was drawn for.

namespace tolvane::e2e {
namespace {

constexpr double kRefresh = 1.0 / 60;
// The period of an X server's refresh grid at 60 Hz: whole microseconds.
constexpr double kGridRefresh = 0.016666;
constexpr int kClipFrames = 90;
// How long into its refresh a picture usually reaches the screen.
constexpr double kUsualDelay = 0.003;

struct Shown {
    int index;
    int refreshes;               // the refreshes from the one it was due for to the next frame's
    double delay = kUsualDelay;  // how long into the refresh it was due for it appeared
};

struct TimelineCase {
    const char* what;
    std::vector<Shown> shown;
    long missed;
    long skipped;
};

CounterTimeline::Figures watch(const std::vector<Shown>& shown, double period) {
    // The grid starts some refreshes after the clock's zero, as it does on a running server.
    const double start = 1000 * period;
    std::vector<std::pair<double, int>> changes;
    double due = start;
    for (const Shown& frame : shown) {
        changes.emplace_back(due + frame.delay, frame.index);
        due += frame.refreshes * period;
    }
    CounterTimeline timeline(kClipFrames, 30, period);
    // Sampled every 2 ms, on a cadence of its own.
    std::size_t next = 0;
    for (double at = changes.front().first + 0.0007; at < due; at += 0.002) {
        while (next + 1 < changes.size() && changes[next + 1].first <= at) {
            ++next;
        }
        timeline.note(at, changes[next].second);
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
        // A display shows a picture from the refresh after it arrived, wherever in its
        // refresh it came.
        {"late within its refresh",
         {{9, 2}, {10, 2}, {11, 2, 0.013}, {12, 2, 0.001}, {13, 2}, {14, 2}},
         0,
         0},
        {"so late it missed its refresh",
         {{9, 2}, {10, 2}, {11, 2, kRefresh + 0.004}, {12, 2}, {13, 2}},
         1,
         0},
    };
    for (const double period : {kRefresh, kGridRefresh}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at a period of " + std::to_string(period));
            const auto figures = watch(c.shown, period);
            EXPECT_EQ(figures.missedRefreshes, c.missed);
            EXPECT_EQ(figures.skippedFrames, c.skipped);
            EXPECT_EQ(figures.changes, static_cast<long>(c.shown.size()) - 2);
        }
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
