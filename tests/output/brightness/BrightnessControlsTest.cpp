/*
 * Tests how BrightnessControls picks a control for a screen, and how the DDC control reads and
 * writes in the monitor's own steps. The picker gets a fixture tree for backlight devices, a fake
 * session and a FakeDdcBus. The bus maps indices to an EDID and an optional level. kindOf then
 * classifies the returned control by its dynamic type.
 */
#include "output/brightness/BrightnessControls.h"

#include <gtest/gtest.h>

#include <cmath>

#include "output/FixtureTree.h"
#include "output/brightness/BacklightBrightness.h"
#include "output/brightness/DdcBrightness.h"
#include "output/brightness/FakeDdcBus.h"
#include "output/brightness/FakeSessionBrightness.h"

namespace tolvane::output {
namespace {

// Builds a zero-filled EDID whose bytes 15 and 200 both carry the argument. Two EDIDs made from
// one argument are therefore equal, and byte 200 can be changed on its own to test matching on the
// base block.
std::vector<std::uint8_t> edidOf(std::uint8_t serial, std::size_t size = 256) {
    std::vector<std::uint8_t> edid(size, 0);
    edid[0] = 0x00;
    edid[1] = 0xff;
    if (size > 15) {
        edid[15] = serial;
    }
    if (size > 200) {
        edid[200] = serial;  // extension block: differs between sources, does not count
    }
    return edid;
}

enum class Kind { none, backlight, ddc };

// A control of any other type is reported as none, the same as no control.
Kind kindOf(const BrightnessControl* control) {
    if (!control) {
        return Kind::none;
    }
    if (dynamic_cast<const BacklightBrightness*>(control)) {
        return Kind::backlight;
    }
    return dynamic_cast<const DdcBrightness*>(control) ? Kind::ddc : Kind::none;
}

TEST(BrightnessControls, PanelsUseTheBacklightAndMonitorsDdc) {
    struct Case {
        const char* what;
        ScreenIdentity screen;
        bool hasBacklight;
        Kind expected;
    };
    std::vector<std::uint8_t> otherExtension = edidOf(1);
    otherExtension[200] = 99;
    // Expected: eDP, LVDS and DSI connectors take the backlight when one exists. Otherwise a
    // screen needs an EDID of at least 128 bytes that matches a monitor on the buses. Monitor 0
    // holds edidOf(1) and monitor 1 holds edidOf(2), so edidOf(7) matches none.
    const Case cases[] = {
        {"laptop panel", {"eDP-1", {}}, true, Kind::backlight},
        {"old laptop panel", {"LVDS-1", {}}, true, Kind::backlight},
        {"tablet panel", {"DSI-1", {}}, true, Kind::backlight},
        {"panel without a backlight device, answering DDC", {"eDP-1", edidOf(1)}, false, Kind::ddc},
        {"monitor matching by EDID", {"HDMI-1", edidOf(2)}, true, Kind::ddc},
        {"only the base block has to match", {"DP-2", otherExtension}, true, Kind::ddc},
        {"monitor that does not answer DDC", {"DP-3", edidOf(7)}, true, Kind::none},
        {"no EDID", {"DP-3", {}}, true, Kind::none},
        {"short EDID", {"DP-3", edidOf(1, 20)}, true, Kind::none},
        {"external never takes the panel's backlight", {"HDMI-2", {}}, true, Kind::none},
    };
    for (const Case& c : cases) {
        testing::FixtureTree tree;
        if (c.hasBacklight) {
            tree.backlight("intel_backlight", "raw", "100", "50");
        }
        FakeSessionBrightness session;
        FakeDdcBus ddc;
        ddc.monitors[0] = {edidOf(1, 128), DdcBus::Level{30, 100}};
        ddc.monitors[1] = {edidOf(2, 128), DdcBus::Level{80, 100}};
        BrightnessControls controls(tree.path(), session, ddc);
        EXPECT_EQ(kindOf(controls.controlFor(c.screen).get()), c.expected) << c.what;
        // An EDID shorter than 128 bytes, including an empty one, must not cause the buses to be
        // listed at all.
        if (c.screen.edid.size() < 128) {
            EXPECT_EQ(ddc.listings, 0) << c.what << ": no monitor to look for on the I2C buses";
        }
    }
}

TEST(DdcBrightness, ReadsAndWritesInTheMonitorsSteps) {
    FakeDdcBus ddc;
    // A level is current over maximum, so 25 of 50 reads 0.5. Writing 0.9 stores 0.9 × 50 = 45.
    ddc.monitors[3] = {{}, DdcBus::Level{25, 50}};
    ddc.monitors[4] = {{}, DdcBus::Level{0, 0}};  // no scale
    ddc.monitors[5] = {{}, std::nullopt};         // does not answer
    ddc.monitors[6] = {{}, DdcBus::Level{60, 100}, true};

    DdcBrightness monitor(ddc, 3);
    EXPECT_EQ(monitor.read(), 0.5);
    EXPECT_TRUE(monitor.write(0.9));
    EXPECT_EQ(ddc.monitors[3].level->current, 45);
    EXPECT_EQ(monitor.read(), 0.9);
    EXPECT_FALSE(monitor.write(std::nan("")));

    // Indices 4 and 5 read as no value. All three refuse writes. The read at index 6 is not
    // checked.
    for (int index : {4, 5, 6}) {
        DdcBrightness other(ddc, index);
        if (index != 6) {
            EXPECT_EQ(other.read(), std::nullopt) << index;
        }
        EXPECT_FALSE(other.write(0.5)) << index;
    }
    // The refused write leaves monitor 6 at its level of 60.
    EXPECT_EQ(ddc.monitors[6].level->current, 60);
}

}  // namespace
}  // namespace tolvane::output
