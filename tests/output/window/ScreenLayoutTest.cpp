/*
 * Checks the screen geometry helpers and the stored window frames: which screen frames count,
 * where a window lost off every screen is brought back to, and which stored frames survive being
 * read back from UserDefaults over a scratch folder.
 */
#include "output/window/ScreenLayout.h"

#include <gtest/gtest.h>

#include "base/FileTestSupport.h"
#include "base/NotificationCenter.h"
#include "base/UserDefaults.h"
#include "output/window/WindowFrames.h"

namespace tolvane::output {
namespace {

// Indices are positions in the input list; a repeated frame counts only at its first position, and
// a frame with no area, a negative size or a side of 32768 or more is left out, while a side of
// 32767 is kept.
TEST(ScreenLayout, CountsEachUsableScreenFrameOnce) {
    struct Case {
        const char* what;
        std::vector<QRect> frames;
        std::vector<std::size_t> indices;
    };
    const QRect left(0, 0, 1920, 1080), right(1920, 0, 1920, 1080);
    const std::vector<Case> cases = {
        {"side by side", {left, right}, {0, 1}},
        {"mirrored", {left, right, left}, {0, 1}},
        {"empty", {QRect(0, 0, 0, 0), right}, {1}},
        {"one pixel", {QRect(5, 5, 1, 1)}, {0}},
        {"largest X window", {QRect(0, 0, 32767, 32767)}, {0}},
        {"too wide", {QRect(0, 0, 32768, 1080), left}, {1}},
        {"too tall", {QRect(0, 0, 1920, 32768)}, {}},
        {"negative", {QRect(0, 0, -5, 100)}, {}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(distinctScreenIndices(c.frames), c.indices) << c.what;
    }
}

TEST(ScreenLayout, BringsAWindowOffAllScreensBackOntoTheFirst) {
    const std::vector<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 720)};
    // The second screen spans x 1920 to 3200 and y 0 to 720, so this frame lies on it and stays;
    // the next spans x -600 to 40 and y -300 to 60, overlapping the first screen's corner, so it
    // stays too.
    EXPECT_EQ(constrainToScreens(QRect(2000, 100, 640, 360), screens), QRect(2000, 100, 640, 360));
    EXPECT_EQ(constrainToScreens(QRect(-600, -300, 640, 360), screens), QRect(-600, -300, 640, 360))
        << "partly on a screen is reachable";
    const QRect back = constrainToScreens(QRect(5000, 5000, 640, 360), screens);
    EXPECT_EQ(back.size(), QSize(640, 360));
    EXPECT_TRUE(screens[0].contains(back));
    // A frame too big for the first screen becomes exactly that screen's frame; with no screens at
    // all the frame is returned as it was.
    EXPECT_EQ(constrainToScreens(QRect(5000, 5000, 4000, 3000), screens), screens[0]);
    EXPECT_EQ(constrainToScreens(QRect(5000, 5000, 640, 360), {}), QRect(5000, 5000, 640, 360));
}

TEST(WindowFrames, KeepsFramesAndSkipsWhatDoesNotReadAsOne) {
    base::testing::ScratchFolder folder;
    base::NotificationCenter center;
    base::UserDefaults defaults({folder.path(), &center, nullptr, false});
    EXPECT_TRUE(storedWindowFrames(defaults).empty());

    storeWindowFrames(defaults, {QRect(-100, 20, 800, 450), QRect(2000, 0, 640, 360)});
    EXPECT_EQ(storedWindowFrames(defaults),
              (std::vector<QRect>{QRect(-100, 20, 800, 450), QRect(2000, 0, 640, 360)}));

    // The file is the user's to edit: whatever is in it must not make an unusable window.
    defaults.set(
        std::string(playerWindowFramesKey),
        std::vector<std::string>{"1 2 300 200", "", "1 2 3", "1 2 300 200 9", "a b c d",
                                 "0 0 0 100", "0 0 40000 100", "99999 0 100 100", "5 6 70 80"});
    // Only entries of exactly four integers with a usable size and origin are kept, in their
    // stored order; a number stored in place of the list gives no frames at all.
    EXPECT_EQ(storedWindowFrames(defaults),
              (std::vector<QRect>{QRect(1, 2, 300, 200), QRect(5, 6, 70, 80)}));
    defaults.set(std::string(playerWindowFramesKey), std::int64_t{12});
    EXPECT_TRUE(storedWindowFrames(defaults).empty());
}

}  // namespace
}  // namespace tolvane::output
