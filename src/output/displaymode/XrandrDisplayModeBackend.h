#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/displaymode/DisplayModeBackend.h"
#include "output/displaymode/ScreenIdentity.h"

struct _XDisplay;

namespace tolvane::output {

// Display modes through the X RandR extension, on a connection of its own. The screen grows
// when a mode does not fit in it, and shrinks back to the size it had once the modes fit again
// (a mode put back), so the desktop is not left larger than its monitors.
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
    // Counts RandR's screen, output and CRTC change events that have arrived on the
    // connection.
    std::uint64_t changeCount() override;

    // The screen's EDID block as the monitor reports it; empty when there is none. It names
    // the monitor for brightness control over DDC.
    std::vector<std::uint8_t> edid(const ScreenName& screen);

    // The output the screen shows (its connector) and that output's EDID; empty when the
    // screen shows none.
    ScreenIdentity identity(const ScreenName& screen);

  private:
    // The screen's size before this connection first grew it, and the size it grew it to.
    struct Growth {
        int width = 0;
        int height = 0;
        int widthMillimetres = 0;
        int heightMillimetres = 0;
        int grownWidth = 0;
        int grownHeight = 0;
    };

    // Gives the screen its size from before the growth once every CRTC fits in it again, as
    // long as nobody else resized it since.
    void shrinkBackWhenItFits();

    _XDisplay* display_ = nullptr;
    int eventBase_ = 0;
    std::uint64_t changes_ = 0;
    std::optional<Growth> growth_;
};

}  // namespace tolvane::output
