#pragma once

namespace tolvane::output {

class DisplayLink;

// What a display link calls on the main thread once per refresh of its display.
class DisplayLinkVSyncObserver {
  public:
    virtual ~DisplayLinkVSyncObserver() = default;
    // `link.nextVSync()` and `link.measuredRefreshRate()` hold this refresh's values.
    virtual void displayLinkDidVSync(DisplayLink& link) = 0;
};

}  // namespace tolvane::output
