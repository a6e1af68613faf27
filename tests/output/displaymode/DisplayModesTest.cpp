/*
 * Tests DisplayModes over a FakeDisplayModeBackend, whose screens map a name to its modes with
 * ids, the id in use and a flag that refuses changes. Each test builds a backend, wraps it in a
 * DisplayModes, then checks what the wrapper lists, which id it sets and how many setMode calls
 * reach the backend. A DisplayModes puts each changed screen back on the mode it had before its
 * first change, either on restoreChangedModes or when it is destroyed. For that reason several
 * checks read the backend after the wrapper's scope has closed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "output/displaymode/DisplayModes.h"
#include "output/displaymode/FakeDisplayModeBackend.h"

namespace tolvane::output {
namespace {

using state::DisplayMode;

// Point size defaults to the pixel size. mode(1280, 720, 60) is a 1280 x 720 point mode, while
// mode(3840, 2160, 60, 0, 1920, 1080) is a scaled mode with a 1920 x 1080 point size.
DisplayMode mode(std::int64_t pw, std::int64_t ph, double rate, std::uint32_t flags = 0,
                 std::int64_t w = -1, std::int64_t h = -1) {
    return DisplayMode{pw, ph, rate, flags, w < 0 ? pw : w, h < 0 ? ph : h};
}

// A screen with a few modes in the order a window system might give them.
FakeDisplayModeBackend screenWith(std::vector<ScreenMode> modes, std::uint64_t current) {
    FakeDisplayModeBackend backend;
    // The fields are the listed modes, the id in use and whether the screen refuses changes: false
    // here, unlike the "locked" screen further down.
    backend.screens["HDMI-1"] = {std::move(modes), current, false};
    return backend;
}

TEST(DisplayModes, ListIsSortedWithEachModeOnce) {
    FakeDisplayModeBackend backend = screenWith(
        {
            {1, mode(1280, 720, 60)},
            {2, mode(3840, 2160, 30, 0, 1920, 1080)},
            {3, mode(3840, 2160, 60, 0x7, 1920, 1080)},
            {4, mode(3840, 2160, 60, 0x3, 1920, 1080)},  // same mode, other flags
            {5, mode(3840, 2160, 60)},
            {6, mode(1920, 1080, 60, 0x40)},  // interlaced: its own mode
            {7, mode(1920, 1080, 60, 0x80)},
            {8, mode(1920, 1080, 60, 0x00)},  // equal to 7, and sorted apart from it by 6
            {9, mode(1920, 1200, 60)},
        },
        1);
    DisplayModes modes(backend);
    // Duplicates collapse to one entry and the order is fixed. Within 3840 x 2160 the two scaled
    // modes come before the unscaled one, 1920 x 1200 comes before 1920 x 1080, and progressive
    // comes before interlaced.
    const std::vector<DisplayMode> expected = {
        mode(3840, 2160, 60, 0x3, 1920, 1080),
        mode(3840, 2160, 30, 0, 1920, 1080),
        mode(3840, 2160, 60),
        mode(1920, 1200, 60),
        mode(1920, 1080, 60, 0x00),
        mode(1920, 1080, 60, 0x40),
        mode(1280, 720, 60),
    };
    const auto listed = modes.availableModes("HDMI-1");
    ASSERT_EQ(listed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(listed[i], expected[i]) << i;
        // Ids 3 and 4 count as one mode, so equality alone does not show which copy was kept. The
        // flags are compared on their own, and the 0x3 copy is the one expected.
        EXPECT_EQ(listed[i].ioFlags, expected[i].ioFlags) << i;
    }
    EXPECT_TRUE(modes.availableModes("DP-9").empty());
    EXPECT_EQ(modes.currentMode("HDMI-1"), mode(1280, 720, 60));
    // An unknown screen lists nothing and has no current mode.
    EXPECT_FALSE(modes.currentMode("DP-9"));
}

TEST(DisplayModes, ApplyPicksTheFirstMatchingModeOrNone) {
    const double tolerance = DisplayModes::refreshRateTolerance;
    struct Case {
        const char* what;
        DisplayMode requested;
        std::optional<std::uint64_t> setTo;  // none: nothing changes
    };
    // Ids 4 and 5 both match 1280 x 720 at 50 once flag 0x1 is ignored, so the earlier id 4 wins.
    // The interlace bit 0x40 does count and selects id 3 over id 2.
    const Case cases[] = {
        {"exact", mode(1920, 1080, 59.94), 2},
        {"rate off by half the tolerance", mode(1920, 1080, 59.94 + tolerance / 2), 2},
        {"rate off by twice the tolerance", mode(1920, 1080, 59.94 + 2 * tolerance), {}},
        {"first of two matches in the screen's order", mode(1280, 720, 50), 4},
        {"flag bits other than interlacing do not count", mode(1280, 720, 50, 0x7), 4},
        {"interlacing counts", mode(1920, 1080, 59.94, 0x40), 3},
        {"point size counts", mode(3840, 2160, 30, 0, 1920, 1080), 6},
        {"pixel size alone is not enough", mode(3840, 2160, 30), {}},
        {"a mode the screen does not have", mode(800, 600, 60), {}},
        {"the mode in use", mode(1024, 768, 60), {}},
        {"nonsense", mode(-1, 0, std::nan("")), {}},
    };
    for (const Case& c : cases) {
        // A fresh backend per case, so each case starts at id 1 with no setMode calls.
        FakeDisplayModeBackend backend = screenWith(
            {
                {1, mode(1024, 768, 60)},
                {2, mode(1920, 1080, 59.94)},
                {3, mode(1920, 1080, 59.94, 0x40)},
                {4, mode(1280, 720, 50, 0x1)},
                {5, mode(1280, 720, 50)},
                {6, mode(3840, 2160, 30, 0, 1920, 1080)},
            },
            1);
        {
            // The inner scope ends the DisplayModes, and its teardown must put id 1 back, which
            // the check after the scope sees.
            DisplayModes modes(backend);
            EXPECT_EQ(modes.apply(c.requested, "HDMI-1"), c.setTo.has_value()) << c.what;
            // With no expected id the screen stays at id 1. The mode in use (1024 x 768) returns
            // false and makes no call.
            EXPECT_EQ(backend.screens["HDMI-1"].currentId, c.setTo.value_or(1)) << c.what;
            EXPECT_EQ(backend.setModeCalls, c.setTo ? 1 : 0) << c.what;
        }
        EXPECT_EQ(backend.screens["HDMI-1"].currentId, 1u) << c.what << ": put back";
    }
}

TEST(DisplayModes, ScreensWithoutModesOrRefusingChangesAreLeftAlone) {
    FakeDisplayModeBackend backend;
    backend.screens["empty"] = {{}, std::nullopt, false};
    backend.screens["locked"] = {{{1, mode(800, 600, 60)}, {2, mode(640, 480, 60)}}, 1, true};
    DisplayModes modes(backend);
    // An empty screen and an unknown name both refuse. The locked screen refuses too and keeps id
    // 1.
    EXPECT_FALSE(modes.apply(mode(800, 600, 60), "empty"));
    EXPECT_FALSE(modes.apply(mode(800, 600, 60), "unknown"));
    EXPECT_FALSE(modes.apply(mode(640, 480, 60), "locked"));
    EXPECT_EQ(backend.screens["locked"].currentId, 1u);
}

TEST(DisplayModes, EveryChangedScreenGetsItsFirstModeBack) {
    FakeDisplayModeBackend backend;
    const std::vector<ScreenMode> list = {
        {1, mode(1920, 1080, 60)}, {2, mode(1280, 720, 60)}, {3, mode(1024, 768, 60)}};
    backend.screens["A"] = {list, 1, false};
    backend.screens["B"] = {list, 2, false};
    backend.screens["C"] = {list, 3, false};
    DisplayModes modes(backend);
    // A goes from 1 to 2 to 3, B from 2 to 1, and C from 3 to 1 and back to 3.
    EXPECT_TRUE(modes.apply(mode(1280, 720, 60), "A"));
    EXPECT_TRUE(modes.apply(mode(1024, 768, 60), "A"));
    EXPECT_TRUE(modes.apply(mode(1920, 1080, 60), "B"));
    // Back in its own mode by request: nothing to put back for C.
    EXPECT_TRUE(modes.apply(mode(1920, 1080, 60), "C"));
    EXPECT_TRUE(modes.apply(mode(1024, 768, 60), "C"));

    backend.setModeCalls = 0;
    // Only A and B differ from the modes they had before their first change, giving two setMode
    // calls: A back to 1 and B back to 2.
    modes.restoreChangedModes();
    EXPECT_EQ(backend.screens["A"].currentId, 1u);
    EXPECT_EQ(backend.screens["B"].currentId, 2u);
    EXPECT_EQ(backend.screens["C"].currentId, 3u);
    EXPECT_EQ(backend.setModeCalls, 2);

    // Once put back, nothing is owed: a second teardown changes nothing.
    modes.restoreChangedModes();
    EXPECT_EQ(backend.setModeCalls, 2);
}

}  // namespace
}  // namespace tolvane::output
