#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "output/brightness/BrightnessControl.h"
#include "output/brightness/DdcBus.h"
#include "output/brightness/SessionBrightness.h"
#include "output/displaymode/ScreenIdentity.h"

namespace tolvane::output {

// Finds the device that sets a screen's brightness: the backlight for the built-in panel,
// DDC/CI for an external monitor that answers it, nothing otherwise.
class BrightnessControls {
  public:
    BrightnessControls(std::filesystem::path root, SessionBrightness& session, DdcBus& ddc)
        : root_(std::move(root)), session_(session), ddc_(ddc) {}

    // None: the screen's brightness is unavailable. Only a screen with an EDID to match has the
    // monitors on DDC/CI listed (the first listing probes every I2C bus).
    std::unique_ptr<BrightnessControl> controlFor(const ScreenIdentity& screen);

    // Connectors of built-in panels: embedded DisplayPort, LVDS and DSI.
    static bool isInternalPanel(const std::string& connector);

  private:
    std::filesystem::path root_;
    SessionBrightness& session_;
    DdcBus& ddc_;
};

}  // namespace tolvane::output
