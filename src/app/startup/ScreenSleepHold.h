#pragma once

namespace tolvane::app {

// One way of keeping the display from sleeping (the desktop's screen saver service, the X
// server's own screen saver). Main thread only.
class ScreenSleepHold {
  public:
    virtual ~ScreenSleepHold() = default;

    // Takes the hold; false when this way is not available here.
    virtual bool acquire() = 0;
    // Hands back a hold that acquire() took; waits until it is gone.
    virtual void release() = 0;
};

}  // namespace tolvane::app
