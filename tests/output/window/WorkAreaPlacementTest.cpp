/*
 * Checks cascadedFrame, which sets a newly added window off from a starting frame by a fixed step,
 * past every origin already taken, and goes back to the work area's top left when the stepped
 * frame would leave the area.
 */
#include "output/window/WorkAreaPlacement.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvane::output {
namespace {

TEST(WorkAreaPlacement, AddedWindowsCascadeInsideTheWorkAreaPastTakenPlaces) {
    struct Case {
        const char* what;
        QRect from;
        std::vector<QPoint> taken;
        QRect expected;
    };
    // A work area below a 30-pixel panel; windows set off by 24 pixels.
    const QRect area(0, 30, 1280, 690);
    const QPoint step(24, 24);
    // The area's right edge is 1280 and its bottom 720: from (600, 340) one step gives a bottom of
    // 364 + 360 = 724, and from (620, 40) a right edge of 644 + 640 = 1284, so both go back to (0,
    // 30); a frame larger than the area is cut to the area.
    const std::vector<Case> cases = {
        {"next to the front window", {100, 100, 640, 360}, {{100, 100}}, {124, 124, 640, 360}},
        {"past places taken",
         {100, 100, 640, 360},
         {{100, 100}, {124, 124}, {148, 148}},
         {172, 172, 640, 360}},
        {"back at the top left at the bottom",
         {600, 340, 640, 360},
         {{600, 340}},
         {0, 30, 640, 360}},
        {"back at the top left at the right", {620, 40, 640, 360}, {{620, 40}}, {0, 30, 640, 360}},
        {"past the top left when it is taken",
         {600, 340, 640, 360},
         {{600, 340}, {0, 30}},
         {24, 54, 640, 360}},
        {"a window as large as the area", {0, 30, 1280, 690}, {{0, 30}}, {0, 30, 1280, 690}},
        {"a window larger than the area", {-10, 0, 1400, 800}, {}, {0, 30, 1280, 690}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cascadedFrame(c.from, c.taken, area, step), c.expected);
    }
}

}  // namespace
}  // namespace tolvane::output
