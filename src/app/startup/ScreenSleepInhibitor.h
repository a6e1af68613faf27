#pragma once

#include <memory>
#include <vector>

#include "app/startup/ScreenSleepHold.h"

namespace tolvane::app {

// Keeps the display awake while the program runs, by the first of its ways that works here.
// Main thread only.
class ScreenSleepInhibitor {
  public:
    // The desktop's screen saver service on the session bus, then the screen saver of the X
    // server the program's windows are on.
    ScreenSleepInhibitor();
    explicit ScreenSleepInhibitor(std::vector<std::unique_ptr<ScreenSleepHold>> ways);
    // Releases what it holds.
    ~ScreenSleepInhibitor();
    ScreenSleepInhibitor(const ScreenSleepInhibitor&) = delete;
    ScreenSleepInhibitor& operator=(const ScreenSleepInhibitor&) = delete;

    // Tries each way in turn; when none works writes "Failed to disable screen sleep" and
    // returns false.
    bool inhibit();
    // Hands the hold back; nothing happens when none is held.
    void release();

    bool holds() const { return held_ != nullptr; }

  private:
    std::vector<std::unique_ptr<ScreenSleepHold>> ways_;
    ScreenSleepHold* held_ = nullptr;
};

}  // namespace tolvane::app
