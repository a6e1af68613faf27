#pragma once

#include <functional>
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
    // Starts following on first use; the handler runs on the following thread.
    void setChangedHandler(std::function<void()> handler);

  private:
    void follow();

    mutable std::mutex mutex_;
    std::function<void()> handler_;
    std::thread thread_;
    int wake_ = -1;
};

}  // namespace tolvane::media::capture
