#pragma once

#include <string>

namespace tolvane::app::testing {

// Looks at an X server's screen saver from the outside, as another client would.
class XScreenSaverProbe {
  public:
    explicit XScreenSaverProbe(std::string displayName) : displayName_(std::move(displayName)) {}

    // Whether the server's screen saver is on (the screen blanked) right now.
    bool saverIsOn() const;

    // Waits, serving this process's event loop, up to `milliseconds`; whether the saver came on.
    bool waitForSaver(int milliseconds) const;

  private:
    std::string displayName_;
};

}  // namespace tolvane::app::testing
