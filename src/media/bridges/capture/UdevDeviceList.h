#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "media/bridges/capture/CaptureDevice.h"

namespace tolvane::media::capture {

// The video capture nodes that udev knows, and a thread that follows their coming and going.
class UdevDeviceList {
  public:
    UdevDeviceList();
    ~UdevDeviceList();
    UdevDeviceList(const UdevDeviceList&) = delete;
    UdevDeviceList& operator=(const UdevDeviceList&) = delete;

    std::vector<CaptureDevice> devices() const;
    // Starts following on first use; handlers run on the following thread.
    int addChangedHandler(std::function<void()> handler);
    void removeChangedHandler(int handler);

  private:
    void follow();

    mutable std::mutex mutex_;
    std::map<int, std::function<void()>> handlers_;
    int nextHandler_ = 1;
    std::thread thread_;
    int wake_ = -1;
};

}  // namespace tolvane::media::capture
