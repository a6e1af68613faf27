/*
 * Joins udev device listing and change following with V4L2 streaming behind the CaptureBackend
 * interface. The device and handler calls go straight to list_.
 */
#pragma once

#include "media/bridges/capture/CaptureDevice.h"
#include "media/bridges/capture/UdevDeviceList.h"

namespace tolvane::media::capture {

// The machine's capture devices: listed and followed through udev, streamed through V4L2.
class V4l2CaptureBackend final : public CaptureBackend {
  public:
    std::vector<CaptureDevice> devices() override { return list_.devices(); }
    int addDevicesChangedHandler(std::function<void()> handler) override {
        return list_.addChangedHandler(std::move(handler));
    }
    void removeDevicesChangedHandler(int handler) override { list_.removeChangedHandler(handler); }
    std::unique_ptr<CaptureStream> open(const CaptureDevice& device, CaptureError& error) override;

    static V4l2CaptureBackend& shared();

  private:
    // Starts its udev thread only when a devices-changed handler is first added.
    UdevDeviceList list_;
};

}  // namespace tolvane::media::capture
