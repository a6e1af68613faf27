#pragma once

#include <string>

#include "app/startup/ScreenSleepHold.h"

struct xcb_connection_t;

namespace tolvane::app {

// Suspends the X server's screen saver through the MIT-SCREEN-SAVER extension, on a connection
// of its own. The suspension stops the server's DPMS timer as well, so the monitor is not put
// to sleep either; the server lifts it when the connection closes, so a program that dies
// without releasing does not leave the display awake.
class XScreenSaverSuspension final : public ScreenSleepHold {
  public:
    // The display as in $DISPLAY; empty: $DISPLAY itself.
    explicit XScreenSaverSuspension(std::string displayName = {});
    ~XScreenSaverSuspension() override;

    bool acquire() override;
    void release() override;

  private:
    std::string displayName_;
    xcb_connection_t* connection_ = nullptr;
};

}  // namespace tolvane::app
