#include <gmock/gmock.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "PlayerFixture.h"
#include "XDisplayProbe.h"

// The display modes a controller is offered for each output are the ones its monitor really
// has, as the X server tells anyone who asks.

namespace tolvane::e2e {
namespace {

using DisplayModeTest = PlayerFixture;

// Modes compared by what a person choosing one sees: size, rate and interlacing.
std::string describe(int width, int height, double rate, bool interlaced) {
    std::ostringstream text;
    text.precision(2);
    text << width << "x" << height << (interlaced ? "i" : "p") << "@" << std::fixed << rate;
    return text.str();
}

std::vector<std::string> described(const std::vector<state::DisplayMode>& modes) {
    std::vector<std::string> texts;
    for (const auto& mode : modes) {
        EXPECT_EQ(mode.width, mode.pixelWidth) << "X modes have one pixel per point";
        EXPECT_EQ(mode.height, mode.pixelHeight) << "X modes have one pixel per point";
        texts.push_back(describe(static_cast<int>(mode.pixelWidth),
                                 static_cast<int>(mode.pixelHeight), mode.refreshRate,
                                 mode.isInterlaced()));
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

std::vector<std::string> described(const std::vector<XDisplayProbe::Mode>& modes) {
    std::vector<std::string> texts;
    for (const auto& mode : modes) {
        texts.push_back(describe(mode.width, mode.height, mode.refreshRate, mode.interlaced));
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The announcement names outputs, not monitors, so the lists are compared as a whole: one
// list per monitor, the modes of the output it shows (none for a monitor on no output).
TEST_F(DisplayModeTest, EachOutputListsTheModesOfItsMonitorAndTheOneItIsIn) {
    ASSERT_TRUE(addSecondDisplayMode());
    const XDisplayProbe probe(xvfb_->displayName());
    ASSERT_TRUE(probe.isConnected());
    std::multiset<std::vector<std::string>> expectedModes;
    std::multiset<std::vector<std::string>> expectedCurrent;
    std::size_t monitorsWithModes = 0;
    for (const auto& monitor : probe.monitors()) {
        const auto shown = probe.outputOfMonitor(monitor.name);
        monitorsWithModes += shown && shown->modes.size() >= 2;
        expectedModes.insert(shown ? described(shown->modes) : std::vector<std::string>{});
        expectedCurrent.insert(shown && shown->current ? described({*shown->current})
                                                       : std::vector<std::string>{});
    }
    ASSERT_EQ(expectedModes.size(), 2u) << "the X server has not two monitors";
    ASSERT_EQ(monitorsWithModes, 1u) << "the second mode is not on the first monitor's output";

    ASSERT_EQ(startPlayer(), "");
    const auto info = scanForBothOutputs();
    ASSERT_TRUE(info) << "no announcement listed two presenting outputs";
    std::multiset<std::vector<std::string>> announcedModes;
    std::multiset<std::vector<std::string>> announcedCurrent;
    for (const auto& [name, screen] : info->screens) {
        announcedModes.insert(
            described(screen.availableModes.value_or(std::vector<state::DisplayMode>{})));
        announcedCurrent.insert(screen.displayMode ? described({*screen.displayMode})
                                                   : std::vector<std::string>{});
    }
    EXPECT_EQ(announcedModes, expectedModes);
    EXPECT_EQ(announcedCurrent, expectedCurrent);
}

}  // namespace
}  // namespace tolvane::e2e
