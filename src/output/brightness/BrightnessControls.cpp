/*
 * Picks a brightness control for a screen. A built-in panel connector gets the preferred backlight
 * device when one exists. Otherwise the screen's first EDID block is compared with each monitor
 * the DDC bus lists, and the first match gets a DDC control.
 */
#include "output/brightness/BrightnessControls.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "output/brightness/BacklightBrightness.h"
#include "output/brightness/DdcBrightness.h"

namespace tolvane::output {

namespace {

// The base block of an EDID; extension blocks do not say which monitor it is.
constexpr std::size_t edidBlockSize = 128;

// Compares only the first 128 bytes; if either EDID is shorter, they never match.
bool sameMonitor(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() < edidBlockSize || b.size() < edidBlockSize) {
        return false;
    }
    return std::equal(a.begin(), a.begin() + edidBlockSize, b.begin());
}

}  // namespace

bool BrightnessControls::isInternalPanel(const std::string& connector) {
    static constexpr std::array<std::string_view, 3> prefixes = {"eDP", "LVDS", "DSI"};
    return std::any_of(prefixes.begin(), prefixes.end(), [&connector](std::string_view p) {
        return std::string_view(connector).starts_with(p);
    });
}

std::unique_ptr<BrightnessControl> BrightnessControls::controlFor(const ScreenIdentity& screen) {
    if (isInternalPanel(screen.connector)) {
        if (auto device = BacklightBrightness::internalPanelDevice(root_)) {
            return std::make_unique<BacklightBrightness>(root_, *device, session_);
        }
    }
    // Stops before listing DDC monitors when no full EDID block exists. This also covers a
    // built-in panel that found no backlight device.
    if (screen.edid.size() < edidBlockSize) {
        return nullptr;
    }
    for (const DdcBus::Display& display : ddc_.displays()) {
        if (sameMonitor(display.edid, screen.edid)) {
            return std::make_unique<DdcBrightness>(ddc_, display.index);
        }
    }
    return nullptr;
}

}  // namespace tolvane::output
