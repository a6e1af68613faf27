#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::output {

// What names a screen's monitor to the devices that reach it outside the window system: its
// connector (the RandR output name) and the monitor's EDID (empty when it gives none).
struct ScreenIdentity {
    std::string connector;
    std::vector<std::uint8_t> edid;
};

}  // namespace tolvane::output
