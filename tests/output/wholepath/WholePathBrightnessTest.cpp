// The player's windows with their real view controllers and outputs: what a controller asks
// of the brightness reaches the display each window is on.
#include <thread>

#include "output/FixtureTree.h"
#include "output/brightness/FakeDdcBus.h"
#include "output/brightness/FakeSessionBrightness.h"
#include "output/displaymode/XrandrDisplayModeBackend.h"
#include "output/wholepath/WholePathFixture.h"

namespace tolvane::output::testing {
namespace {

// The base block of a monitor's EDID; `serial` tells monitors apart.
std::vector<std::uint8_t> monitorEdid(std::uint8_t serial) {
    std::vector<std::uint8_t> edid(128, 0);
    for (int i = 1; i < 7; ++i) {
        edid[static_cast<std::size_t>(i)] = 0xff;
    }
    edid[12] = serial;
    return edid;
}

class WholePathBrightness : public WholePathTest {
  protected:
    // The devices over fakes; `identify` names each screen's monitor.
    void giveBrightnessDevices(ScreenBrightnessDevices::Identify identify) {
        auto ddcBus = std::make_unique<FakeDdcBus>();
        ddc = ddcBus.get();
        auto sessionBrightness = std::make_unique<FakeSessionBrightness>();
        session = sessionBrightness.get();
        brightness = std::make_unique<ScreenBrightnessDevices>(
            std::move(identify),
            ScreenBrightnessDevices::Devices{tree.path(), std::move(sessionBrightness),
                                             std::move(ddcBus)},
            *mainQueue);
    }

    double displayBrightness(std::size_t window) {
        return content(window).controller().dimming().displayBrightness();
    }

    // Runs `check` on the fakes once every exchange queued so far is done.
    bool devicesReach(const std::function<bool()>& check) {
        return runUntil(
            [&] {
                brightness->waitForExchanges();
                return check();
            },
            30);
    }

    FixtureTree tree;
    FakeDdcBus* ddc = nullptr;
    FakeSessionBrightness* session = nullptr;
};

// LEFT shows the server's output, which carries the EDID of a monitor that answers DDC/CI;
// RIGHT shows no output, so it has no monitor to set.
TEST_F(WholePathBrightness, EachWindowSetsTheMonitorWhoseEdidItsScreenShows) {
    ASSERT_TRUE(startDisplay(XvfbServer::twoMonitorScreen, true));
    ASSERT_TRUE(server->setOutputEdid("screen", monitorEdid(7)));
    auto randr = std::make_shared<XrandrDisplayModeBackend>(server->displayName());
    ASSERT_TRUE(randr->isConnected());
    giveBrightnessDevices([randr](const ScreenName& screen) { return randr->identity(screen); });
    ddc->monitors[4] = {monitorEdid(9), DdcBus::Level{90, 100}};
    ddc->monitors[5] = {monitorEdid(7), DdcBus::Level{40, 100}};
    ASSERT_TRUE(openWindows());
    ASSERT_EQ(windows->playerWindows().size(), 2u);

    EXPECT_TRUE(runUntil([&] { return displayBrightness(0) == 0.4; }, 30))
        << "the left window reads its monitor: " << displayBrightness(0);
    brightness->waitForExchanges();
    runUntil([] { return false; }, 0.2);
    EXPECT_EQ(displayBrightness(1), -1) << "the right window has no monitor";

    // The controller turns brightness control on at 0.7 on both outputs.
    state::GScreenState wish;
    wish.screenBrightnessApply = true;
    wish.screenBrightness = 0.7;
    manager(0).apply(wish, false);
    manager(1).apply(wish, false);
    EXPECT_TRUE(devicesReach([&] { return ddc->monitors[5].level->current == 70; }));
    EXPECT_EQ(displayBrightness(0), 0.7);

    // Dimming for the blank track darkens the monitor; without automatic dimming 0.7 is back.
    state::GScreenState blank;
    blank.autoDim = true;
    blank.trackID = "/blank";
    manager(0).apply(blank, false);
    EXPECT_TRUE(devicesReach([&] { return ddc->monitors[5].level->current == 0; }));
    EXPECT_TRUE(content(0).controller().isDimmed());
    state::GScreenState undim;
    undim.autoDim = false;
    manager(0).apply(undim, false);
    EXPECT_TRUE(devicesReach([&] { return ddc->monitors[5].level->current == 70; }));

    brightness->waitForExchanges();
    for (const auto& [index, value] : ddc->writes) {
        EXPECT_EQ(index, 5) << "only the left window's monitor is written";
    }
    EXPECT_FALSE(ddc->threads.count(std::this_thread::get_id()))
        << "no DDC exchange runs on the main thread";

    // The player goes: the monitor gets the brightness it had before.
    windows.reset();
    contents.reset();
    brightness->waitForExchanges();
    EXPECT_EQ(ddc->monitors[5].level->current, 40);
    brightness.reset();  // the fake bus goes with the devices
}

// A built-in panel (its connector says so) is set through its backlight.
TEST_F(WholePathBrightness, ABuiltInPanelsWindowSetsItsBacklight) {
    ASSERT_TRUE(startDisplay("1920x1080x24", false));
    tree.backlight("intel_backlight", "raw", "1000", "500");
    giveBrightnessDevices([](const ScreenName&) { return ScreenIdentity{"eDP-1", {}}; });
    ASSERT_TRUE(openWindows());
    EXPECT_TRUE(runUntil([&] { return displayBrightness(0) == 0.5; }, 30));

    state::GScreenState wish;
    wish.screenBrightnessApply = true;
    wish.screenBrightness = 0.25;
    manager(0).apply(wish, false);
    EXPECT_TRUE(devicesReach(
        [&] { return tree.read("sys/class/backlight/intel_backlight/brightness") == "250"; }));
    EXPECT_TRUE(session->calls.empty()) << "the player may write the device itself";
}

}  // namespace
}  // namespace tolvane::output::testing
