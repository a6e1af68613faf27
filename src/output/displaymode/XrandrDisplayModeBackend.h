#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/displaymode/DisplayModeBackend.h"

struct _XDisplay;

namespace tolvane::output {

// Display modes through the X RandR extension, on a connection of its own.
class XrandrDisplayModeBackend final : public DisplayModeBackend {
  public:
    // `displayName` as for XOpenDisplay; empty means $DISPLAY.
    explicit XrandrDisplayModeBackend(const std::string& displayName = {});
    ~XrandrDisplayModeBackend() override;
    XrandrDisplayModeBackend(const XrandrDisplayModeBackend&) = delete;
    XrandrDisplayModeBackend& operator=(const XrandrDisplayModeBackend&) = delete;

    // False when the X server could not be reached or has no RandR 1.2; every query then
    // answers nothing.
    bool isConnected() const { return display_ != nullptr; }

    std::vector<ScreenMode> modes(const ScreenName& screen) override;
    std::optional<ScreenMode> currentMode(const ScreenName& screen) override;
    bool setMode(const ScreenName& screen, std::uint64_t modeId) override;

    // The screen's EDID block as the monitor reports it; empty when there is none. It names
    // the monitor for brightness control over DDC.
    std::vector<std::uint8_t> edid(const ScreenName& screen);

  private:
    _XDisplay* display_ = nullptr;
};

}  // namespace tolvane::output
