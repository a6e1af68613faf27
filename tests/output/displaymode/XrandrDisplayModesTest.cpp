/*
 * Runs DisplayModes over XrandrDisplayModeBackend against a real Xvfb server started per test,
 * adding modes with xrandr commands run through the server helper. Results are read through a
 * second backend, the observer, so the checks see what the server holds after the DisplayModes is
 * gone rather than what the tested object caches. The tests cover listing and setting modes, and
 * putting the original mode back by request, at destruction and at process exit. They also cover
 * growing and shrinking the screen around a change, monitors standing for outputs, and changes by
 * other programs showing once the server announces them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "output/XvfbServer.h"
#include "output/displaymode/DisplayModes.h"
#include "output/displaymode/XrandrDisplayModeBackend.h"

namespace tolvane::output {
namespace {

using state::DisplayMode;

// Xvfb's single output; its first mode is the screen's size, without timings.
constexpr const char* xvfbOutput = "screen";

// A modeline for 1280 x 720. 74.25 MHz over 1650 x 750 total pixels gives 74250000 / 1237500 = 60
// Hz exactly, which is why hd is expected at a rate of 60.
const std::vector<std::string> newMode720 = {"xrandr", "--newmode", "t720",   "74.25", "1280",
                                             "1390",   "1430",      "1650",   "720",   "725",
                                             "730",    "750",       "+hsync", "+vsync"};

// Whether `condition` holds within a generous time.
bool eventually(const std::function<bool()>& condition) {
    // Polls every 10 ms and gives up after 20 s. The condition is tested before the deadline, so
    // one that already holds returns true without sleeping.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(XrandrDisplayModes, ListsSetsAndPutsBackModesOnARealServer) {
    testing::XvfbServer server("1920x1080x24");
    // An empty display name means the server did not start, and its error is printed.
    ASSERT_FALSE(server.displayName().empty()) << server.error();

    // Modes as a monitor's EDID would offer them: 720p60, XGA at 60.004 Hz, 1080i60.
    const std::vector<std::vector<std::string>> setup = {
        {"xrandr", "--newmode", "t720", "74.25", "1280", "1390", "1430", "1650", "720", "725",
         "730", "750", "+hsync", "+vsync"},
        {"xrandr", "--addmode", xvfbOutput, "t720"},
        {"xrandr", "--newmode", "t768", "65.00", "1024", "1048", "1184", "1344", "768", "771",
         "777", "806", "-hsync", "-vsync"},
        {"xrandr", "--addmode", xvfbOutput, "t768"},
        {"xrandr", "--newmode", "t1080i", "74.25", "1920", "2008", "2052", "2200", "1080", "1084",
         "1094", "1125", "interlace", "+hsync", "+vsync"},
        {"xrandr", "--addmode", xvfbOutput, "t1080i"},
    };
    // Each xrandr command must exit 0, or the test stops and names the command.
    for (const auto& command : setup) {
        ASSERT_EQ(server.run(command), 0) << command[1] << " " << command[2];
    }

    XrandrDisplayModeBackend backend(server.displayName());
    ASSERT_TRUE(backend.isConnected());
    const DisplayMode desktop{1920, 1080, 0, 0, 1920, 1080};
    const DisplayMode hd{1280, 720, 60, 0, 1280, 720};
    {
        DisplayModes modes(backend);
        const auto listed = modes.availableModes(xvfbOutput);
        // Four modes are expected: the desktop's own and the three added. The interlaced mode is
        // expected at 60 Hz with flag 0x40, although 74.25 MHz over 2200 x 1125 is 30 Hz per
        // frame. It sorts before the desktop mode, whose rate is 0.
        ASSERT_EQ(listed.size(), 4u);
        EXPECT_EQ(listed[0], (DisplayMode{1920, 1080, 60, 0x40, 1920, 1080}));
        EXPECT_EQ(listed[1], desktop);
        EXPECT_EQ(listed[2], hd);
        EXPECT_EQ(listed[3].pixelWidth, 1024);
        // The XGA rate is not rounded: 65 MHz over 1344 x 806 is about 60.004 Hz.
        EXPECT_NEAR(listed[3].refreshRate, 65e6 / (1344.0 * 806.0), 1e-9);
        EXPECT_EQ(modes.currentMode(xvfbOutput), desktop);
        // Xvfb's output reports no EDID.
        EXPECT_TRUE(backend.edid(xvfbOutput).empty());

        // 800 x 600 is not offered and the desktop mode is already in use, so neither call changes
        // anything. Asking for hd again once it is set also returns false.
        EXPECT_FALSE(modes.apply(DisplayMode{800, 600, 60, 0, 800, 600}, xvfbOutput));
        EXPECT_FALSE(modes.apply(desktop, xvfbOutput));
        EXPECT_TRUE(modes.apply(hd, xvfbOutput));
        EXPECT_EQ(modes.currentMode(xvfbOutput), hd);
        EXPECT_FALSE(modes.apply(hd, xvfbOutput));
        // The listed XGA mode is applied with its exact, unrounded rate.
        EXPECT_TRUE(modes.apply(listed[3], xvfbOutput));
        EXPECT_EQ(modes.currentMode(xvfbOutput), listed[3]);
    }
    // A separate connection, so its reading comes from the server and not from the tested backend.
    XrandrDisplayModeBackend observer(server.displayName());
    ASSERT_TRUE(observer.currentMode(xvfbOutput));
    EXPECT_EQ(observer.currentMode(xvfbOutput)->mode, desktop)
        << "the original mode is put back at teardown";

    // Another program shrank the screen to a small mode: going back to the full size has to
    // grow the screen first.
    ASSERT_EQ(server.run({"xrandr", "--output", xvfbOutput, "--mode", "t720"}), 0);
    {
        // This DisplayModes first finds the screen at hd, the mode another program set. That makes
        // hd what it puts back after moving to the desktop mode.
        DisplayModes modes(backend);
        // The desktop mode is larger than the 1280 x 720 screen the other program left, so the
        // backend has to grow the screen before setting the mode.
        EXPECT_TRUE(modes.apply(desktop, xvfbOutput));
        EXPECT_EQ(modes.currentMode(xvfbOutput), desktop);
    }
    ASSERT_TRUE(observer.currentMode(xvfbOutput));
    EXPECT_EQ(observer.currentMode(xvfbOutput)->mode, hd);

    // A process that ends without tearing its objects down still puts the modes back.
    EXPECT_EXIT(
        {
            auto* leaked = new XrandrDisplayModeBackend(server.displayName());
            auto* modes = new DisplayModes(*leaked);
            std::exit(modes->apply(desktop, xvfbOutput) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The child process applied the desktop mode and exited without destroying anything, yet the
    // observer sees hd again.
    ASSERT_TRUE(observer.currentMode(xvfbOutput));
    EXPECT_EQ(observer.currentMode(xvfbOutput)->mode, hd);

    // A display name of ":" names no server, so the backend does not connect.
    EXPECT_FALSE(XrandrDisplayModeBackend(":").isConnected());
}

// Screens named after monitors someone defined, as the window system names them: a monitor
// has the modes of the output it shows, and a monitor on no output has none.
TEST(XrandrDisplayModes, AMonitorStandsForTheOutputItShows) {
    testing::XvfbServer server(testing::XvfbServer::twoMonitorScreen);
    ASSERT_FALSE(server.displayName().empty()) << server.error();
    // Defines the two monitors. The checks below find the left one on the output and the right one
    // on none.
    ASSERT_TRUE(server.setUpTwoMonitors());
    ASSERT_EQ(server.run({"xrandr", "--newmode", "t720", "74.25", "1280", "1390", "1430", "1650",
                          "720", "725", "730", "750", "+hsync", "+vsync"}),
              0);
    ASSERT_EQ(server.run({"xrandr", "--addmode", xvfbOutput, "t720"}), 0);

    XrandrDisplayModeBackend backend(server.displayName());
    ASSERT_TRUE(backend.isConnected());
    const std::string left = testing::XvfbServer::leftMonitor().name;
    const std::string right = testing::XvfbServer::rightMonitor().name;
    DisplayModes modes(backend);
    EXPECT_EQ(modes.availableModes(left), modes.availableModes(xvfbOutput));
    // Two modes: the output's own 3840 x 1080 mode and t720.
    EXPECT_EQ(modes.availableModes(left).size(), 2u);
    EXPECT_EQ(modes.currentMode(left), (DisplayMode{3840, 1080, 0, 0, 3840, 1080}));
    EXPECT_TRUE(modes.availableModes(right).empty());
    EXPECT_FALSE(modes.currentMode(right));
    EXPECT_TRUE(modes.availableModes("NOWHERE").empty());

    const DisplayMode hd{1280, 720, 60, 0, 1280, 720};
    // A monitor on no output has no mode to set. A change through the left monitor sets the output
    // itself, as the check by output name shows.
    EXPECT_FALSE(modes.apply(hd, right));
    EXPECT_TRUE(modes.apply(hd, left));
    EXPECT_EQ(modes.currentMode(xvfbOutput), hd);
    // Putting back the change made through the monitor returns the output to 3840 x 1080.
    modes.restoreChangedModes();
    EXPECT_EQ(modes.currentMode(left), (DisplayMode{3840, 1080, 0, 0, 3840, 1080}));
}

// Before the player the monitor shows 1280 x 720 on a screen of that size; a controller asks
// for 1920 x 1080, which grows the screen. However the mode is put back, the screen goes back
// to its size with it, so the desktop is not left larger than the monitor.
TEST(XrandrDisplayModes, PuttingAModeBackShrinksTheScreenItsChangeGrew) {
    testing::XvfbServer server("1920x1080x24");
    ASSERT_FALSE(server.displayName().empty()) << server.error();
    ASSERT_EQ(server.run(newMode720), 0);
    ASSERT_EQ(server.run({"xrandr", "--addmode", xvfbOutput, "t720"}), 0);
    const DisplayMode desktop{1920, 1080, 0, 0, 1920, 1080};
    const DisplayMode hd{1280, 720, 60, 0, 1280, 720};
    // Screen sizes as screenSize reports them: small is what t720 leaves, large is the desktop's.
    const std::pair<int, int> small{1280, 720};
    const std::pair<int, int> large{1920, 1080};

    // Each case applies the desktop mode, which grows the screen, then ends the change its own
    // way.
    const struct {
        const char* how;
        std::function<void(XrandrDisplayModeBackend&)> changeAndPutBack;
    } cases[] = {
        {"asked to put the modes back",
         [&](XrandrDisplayModeBackend& backend) {
             DisplayModes modes(backend);
             ASSERT_TRUE(modes.apply(desktop, xvfbOutput));
             EXPECT_EQ(server.screenSize(), large) << "the screen grew for the mode";
             modes.restoreChangedModes();
         }},
        {"when the modes object goes away",
         [&](XrandrDisplayModeBackend& backend) {
             DisplayModes modes(backend);
             ASSERT_TRUE(modes.apply(desktop, xvfbOutput));
         }},
        {"a smaller mode asked for next",
         [&](XrandrDisplayModeBackend& backend) {
             DisplayModes modes(backend);
             ASSERT_TRUE(modes.apply(desktop, xvfbOutput));
             // Going back to hd by request leaves nothing to put back, and the screen must shrink
             // all the same.
             ASSERT_TRUE(modes.apply(hd, xvfbOutput));
         }},
        {"at the process's exit",
         [&](XrandrDisplayModeBackend&) {
             // The child leaks both objects, so only the exit path can put the mode back.
             EXPECT_EXIT(
                 {
                     auto* leaked = new XrandrDisplayModeBackend(server.displayName());
                     auto* modes = new DisplayModes(*leaked);
                     std::exit(modes->apply(desktop, xvfbOutput) ? 0 : 1);
                 },
                 ::testing::ExitedWithCode(0), "");
         }},
    };
    for (const auto& c : cases) {
        // Every case starts from t720 on a 1280 x 720 screen, whatever the previous case left.
        ASSERT_EQ(server.run({"xrandr", "--output", xvfbOutput, "--mode", "t720"}), 0);
        ASSERT_EQ(server.screenSize(), small);
        // A new backend per case, so no case reads through a backend another case used.
        XrandrDisplayModeBackend backend(server.displayName());
        ASSERT_TRUE(backend.isConnected());
        c.changeAndPutBack(backend);
        XrandrDisplayModeBackend observer(server.displayName());
        ASSERT_TRUE(observer.currentMode(xvfbOutput)) << c.how;
        EXPECT_EQ(observer.currentMode(xvfbOutput)->mode, hd) << c.how;
        // Both the mode and the screen size return to the small ones.
        EXPECT_EQ(server.screenSize(), small) << c.how;
    }
}

// The modes of a screen are asked of the server once, and again only after it announces a
// change: what another program changes still shows.
TEST(XrandrDisplayModes, ChangesMadeByOtherProgramsShowOnceTheServerAnnouncesThem) {
    testing::XvfbServer server("1920x1080x24");
    ASSERT_FALSE(server.displayName().empty()) << server.error();
    XrandrDisplayModeBackend backend(server.displayName());
    ASSERT_TRUE(backend.isConnected());
    DisplayModes modes(backend);
    const DisplayMode desktop{1920, 1080, 0, 0, 1920, 1080};
    const DisplayMode hd{1280, 720, 60, 0, 1280, 720};
    // At first the screen has only its own mode.
    ASSERT_EQ(modes.availableModes(xvfbOutput), std::vector<DisplayMode>{desktop});
    // A baseline count, which must stay the same while nothing changes on the server.
    const std::uint64_t announcements = backend.changeCount();
    EXPECT_EQ(backend.changeCount(), announcements) << "nothing changed, nothing announced";

    // Another process adds t720. The list shows it only after the server's announcement arrives,
    // hence the polling.
    ASSERT_EQ(server.run(newMode720), 0);
    ASSERT_EQ(server.run({"xrandr", "--addmode", xvfbOutput, "t720"}), 0);
    EXPECT_TRUE(eventually([&] {
        return modes.availableModes(xvfbOutput) == std::vector<DisplayMode>{desktop, hd};
    }));
    ASSERT_EQ(server.run({"xrandr", "--output", xvfbOutput, "--mode", "t720"}), 0);
    EXPECT_TRUE(eventually([&] { return modes.currentMode(xvfbOutput) == hd; }));
    // Both outside changes raised the announcement count.
    EXPECT_GT(backend.changeCount(), announcements);
}

}  // namespace
}  // namespace tolvane::output
