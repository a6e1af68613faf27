/*
 * Tests ScreenDimming, which decides whether the screen should be dark and drives a
 * ScreenBrightness to 0 or back. The caller sets public flags and then calls updateDimming to act
 * on them. Dimming needs brightness control and automatic dimming both on, the application active,
 * a blank track or blank frame, and no identification track. Panel records are shared with the
 * controls, so writes made at teardown or on a display change stay visible. Player reproduces the
 * order in which the playback loop sets flags and updates.
 */
#include "output/dimming/ScreenDimming.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Log.h"

namespace tolvane::output {
namespace {

// A display that the test keeps watching after the dimming (and its ScreenBrightness) is gone.
struct Panel {
    std::optional<double> value;
    std::vector<double> writes;
    // Makes read() return nothing while writes still land in value.
    bool unreadable = false;
};

class PanelControl final : public BrightnessControl {
  public:
    explicit PanelControl(std::shared_ptr<Panel> panel) : panel_(std::move(panel)) {}
    std::optional<double> read() override {
        return panel_->unreadable ? std::nullopt : panel_->value;
    }
    bool write(double v) override {
        panel_->writes.push_back(v);
        panel_->value = v;
        return true;
    }

  private:
    std::shared_ptr<Panel> panel_;
};

// Wraps a panel in a ScreenBrightness whose owned control shares that panel.
std::unique_ptr<ScreenBrightness> screenOf(const std::shared_ptr<Panel>& panel,
                                           bool windowed = false) {
    return std::make_unique<ScreenBrightness>(std::make_unique<PanelControl>(panel), windowed);
}

// A shown player whose controller asks for brightness control and automatic dimming.
struct Player {
    std::shared_ptr<Panel> panel;
    ScreenDimming dimming;

    explicit Player(double brightness) : Player(std::make_shared<Panel>(Panel{brightness, {}})) {}
    // The first update runs before control and automatic dimming are switched on, so nothing dims
    // during setup.
    explicit Player(std::shared_ptr<Panel> shown)
        : panel(std::move(shown)), dimming(screenOf(panel)) {
        dimming.isActive = true;
        dimming.updateDimming(false);
        dimming.applyBrightnessControl(true);
        dimming.applyAutoDim(true);
    }

    // The refresh loop's track flags, each followed by an update as the loop does it.
    void selectTrack(const std::string& track) {
        // Each flag change gets its own update, as in the loop, so the state between the two flags
        // is acted on too.
        dimming.shouldDimScreenForBlankTrack = track == "/blank";
        dimming.updateDimming(false);
        dimming.shouldPreventDimScreenForIDTrack = track == "/id";
        dimming.updateDimming(false);
    }
    void showFrame(bool dimmed) {
        dimming.shouldDimScreenForBlankContent = dimmed;
        dimming.updateDimming(false);
    }
};

TEST(ScreenDimming, DimsOnlyWhenEveryConditionHolds) {
    struct Case {
        const char* what;
        std::optional<bool> apply;
        std::optional<bool> autoDim;
        bool blankContent;
        bool blankTrack;
        bool active;
        bool idTrack;
        bool dimmed;
    };
    // A setting never sent counts as off, the same as false. Any blank source dims. The
    // identification track or a hidden application prevents dimming.
    const Case cases[] = {
        {"blank track", true, true, false, true, true, false, true},
        {"dimmable frame", true, true, true, false, true, false, true},
        {"both", true, true, true, true, true, false, true},
        {"nothing blank", true, true, false, false, true, false, false},
        {"identification track wins", true, true, true, true, true, true, false},
        {"application hidden", true, true, true, true, false, false, false},
        {"brightness control off", false, true, true, true, true, false, false},
        {"brightness control never sent", std::nullopt, true, true, true, true, false, false},
        {"automatic dimming off", true, false, true, true, true, false, false},
        {"automatic dimming never sent", true, std::nullopt, true, true, true, false, false},
    };
    for (const Case& c : cases) {
        auto panel = std::make_shared<Panel>(Panel{0.8, {}});
        ScreenDimming dimming(screenOf(panel));
        if (c.apply) {
            dimming.setScreenBrightnessApply(*c.apply);
        }
        if (c.autoDim) {
            dimming.setAutoDim(*c.autoDim);
        }
        dimming.shouldDimScreenForBlankContent = c.blankContent;
        dimming.shouldDimScreenForBlankTrack = c.blankTrack;
        dimming.isActive = c.active;
        dimming.shouldPreventDimScreenForIDTrack = c.idTrack;
        dimming.updateDimming(false);

        EXPECT_EQ(dimming.isDimmed(), c.dimmed) << c.what;
        // Only dimmed cases write, and they write 0 once. Otherwise 0.8 stays untouched.
        EXPECT_EQ(panel->value, c.dimmed ? 0 : 0.8) << c.what;
        EXPECT_EQ(panel->writes.size(), c.dimmed ? 1u : 0u) << c.what;
    }
}

// Reading the standard lazily, at the first moment a non-dimmed target is needed, would find
// the screen already dark and keep 0 as the brightness to return to.
TEST(ScreenDimming, TheStandardIsTheBrightnessBeforeTheFirstDimming) {
    Player player(0.8);
    player.selectTrack("/blank");
    ASSERT_TRUE(player.dimming.isDimmed());
    ASSERT_EQ(player.panel->value, 0);

    player.selectTrack("");
    player.showFrame(false);
    EXPECT_FALSE(player.dimming.isDimmed());
    EXPECT_EQ(player.panel->value, 0.8);
    EXPECT_EQ(player.dimming.standardBrightness(), 0.8);
    // Two writes in total: 0 to dim, then the 0.8 read before it to undim.
    EXPECT_EQ(player.panel->writes, (std::vector<double>{0, 0.8}));
}

TEST(ScreenDimming, UndimmingRestoresTheRequestedBrightnessOverTheStandard) {
    Player player(0.8);
    // With control on and the screen undimmed, a request is written at once.
    player.dimming.applyRequestedBrightness(0.6);
    EXPECT_EQ(player.panel->value, 0.6);

    player.showFrame(true);
    EXPECT_EQ(player.panel->value, 0);

    // Arrives while dimmed: kept for later, the screen stays dark.
    player.dimming.applyRequestedBrightness(0.5);
    // screenBrightness reports the kept request even while the panel shows 0.
    EXPECT_EQ(player.dimming.screenBrightness(), 0.5);
    EXPECT_EQ(player.panel->value, 0);

    player.showFrame(false);
    EXPECT_EQ(player.panel->value, 0.5);
}

TEST(ScreenDimming, HidingTheApplicationUndimsAndShowingItDimsAgain) {
    Player player(0.7);
    player.selectTrack("/blank");
    ASSERT_EQ(player.panel->value, 0);

    // Hiding undims to 0.7. Becoming active again acts on the blank track, which is still set, and
    // dims.
    player.dimming.brightnessResignActive();
    EXPECT_FALSE(player.dimming.isDimmed());
    EXPECT_EQ(player.panel->value, 0.7);

    player.dimming.brightnessBecomeActive();
    EXPECT_TRUE(player.dimming.isDimmed());
    EXPECT_EQ(player.panel->value, 0);
}

TEST(ScreenDimming, SwitchingBrightnessControlOnForcesTheRequestedBrightness) {
    auto panel = std::make_shared<Panel>(Panel{0.9, {}});
    ScreenDimming dimming(screenOf(panel));
    dimming.isActive = true;
    dimming.applyRequestedBrightness(0.4);
    EXPECT_TRUE(panel->writes.empty()) << "control is not on yet";

    // The decision stays "not dimmed", yet the display is brought to the requested value.
    dimming.applyBrightnessControl(true);
    EXPECT_FALSE(dimming.isDimmed());
    EXPECT_EQ(panel->writes, std::vector<double>{0.4});

    // The same switch again is no change and forces nothing; nor does a display already at
    // its target get written.
    panel->value = 0.2;
    dimming.applyBrightnessControl(true);
    EXPECT_EQ(panel->value, 0.2);
    panel->value = 0.4;
    dimming.updateDimming(true);
    EXPECT_EQ(panel->writes, std::vector<double>{0.4});
}

TEST(ScreenDimming, TheDisplayGetsItsStandardBackWhenThePlayerGoesAway) {
    auto panel = std::make_shared<Panel>(Panel{0.75, {}});
    {
        Player player(panel);
        player.selectTrack("/blank");
        ASSERT_EQ(panel->value, 0);
    }
    // Destroying the player restores the 0.75 read before dimming.
    EXPECT_EQ(panel->value, 0.75);

    // Moving to another screen gives the first one back its standard and dims the new one.
    auto first = std::make_shared<Panel>(Panel{0.6, {}});
    auto second = std::make_shared<Panel>(Panel{0.9, {}});
    Player player(first);
    player.selectTrack("/blank");
    ASSERT_EQ(first->value, 0);
    // The dimmed state carries over to the new display.
    player.dimming.setDisplay(screenOf(second));
    EXPECT_EQ(first->value, 0.6);
    EXPECT_EQ(second->value, 0);

    // Without brightness control a new screen is not touched.
    auto third = std::make_shared<Panel>(Panel{0.9, {}});
    // Default-constructed with no display, and brightness control never switched on, so the
    // request is only kept.
    ScreenDimming uncontrolled;
    uncontrolled.isActive = true;
    uncontrolled.setScreenBrightness(0.3);
    uncontrolled.setDisplay(screenOf(third));
    EXPECT_TRUE(third->writes.empty());
}

TEST(ScreenDimming, BrightnessThatIsNoBrightnessIsIgnoredWithOneLogLine) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The three calls with the bad value log two errors in total. The screen keeps 0.3 and its
    // single write.
    for (double bad : {nan, -1.0, 1e9, inf, -inf}) {
        Player player(0.8);
        player.dimming.applyRequestedBrightness(0.3);
        base::ScopedLogCapture log;
        player.dimming.applyRequestedBrightness(bad);
        player.dimming.setScreenBrightness(bad);
        player.dimming.setDisplayBrightness(bad);
        EXPECT_EQ(player.dimming.screenBrightness(), 0.3) << bad;
        EXPECT_EQ(player.panel->value, 0.3) << bad;
        EXPECT_EQ(player.panel->writes, std::vector<double>{0.3}) << bad;
        EXPECT_EQ(log.errors().size(), 2u) << "one line per request: " << bad;

        // Undimming afterwards still goes to the last good value.
        player.showFrame(true);
        player.showFrame(false);
        EXPECT_EQ(player.panel->value, 0.3) << bad;
    }
}

TEST(ScreenDimming, WithoutBrightnessTheDecisionIsStillKept) {
    // No screen, a screen without a brightness device, an unreadable device, windowed mode.
    struct Case {
        const char* what;
        std::shared_ptr<Panel> panel;
        std::unique_ptr<ScreenBrightness> display;
    };
    auto unreadable = std::make_shared<Panel>(Panel{0.8, {}, true});
    auto windowed = std::make_shared<Panel>(Panel{0.8, {}});
    // Dimming must still be decided with no screen, a screen with no device, an unreadable device
    // or a windowed one.
    Case cases[] = {
        {"no screen", nullptr, nullptr},
        {"no device", nullptr, std::make_unique<ScreenBrightness>(nullptr)},
        {"unreadable", unreadable, screenOf(unreadable)},
        {"windowed", windowed, screenOf(windowed, true)},
    };
    for (Case& c : cases) {
        ScreenDimming dimming(std::move(c.display));
        dimming.isActive = true;
        dimming.applyBrightnessControl(true);
        dimming.applyAutoDim(true);
        dimming.applyRequestedBrightness(0.5);
        dimming.shouldDimScreenForBlankTrack = true;
        dimming.updateDimming(false);
        EXPECT_TRUE(dimming.isDimmed()) << c.what;
        dimming.shouldDimScreenForBlankTrack = false;
        dimming.updateDimming(false);
        EXPECT_FALSE(dimming.isDimmed()) << c.what;
        // A windowed panel still reads its 0.8. An unreadable or missing one gives -1 for both
        // values.
        if (c.panel && !c.panel->unreadable) {
            EXPECT_EQ(dimming.displayBrightness(), *c.panel->value) << c.what;
        } else {
            EXPECT_EQ(dimming.displayBrightness(), -1) << c.what;
            EXPECT_EQ(dimming.standardBrightness(), -1) << c.what;
        }
    }
    EXPECT_TRUE(windowed->writes.empty());
    // Traced: the request writes 0.5, dimming writes 0, and undimming writes 0.5 again.
    EXPECT_EQ(unreadable->writes, (std::vector<double>{0.5, 0, 0.5}))
        << "a device that cannot be read may still take values";
}

}  // namespace
}  // namespace tolvane::output
