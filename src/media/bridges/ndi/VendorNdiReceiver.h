#pragma once

#include <memory>

#include "media/bridges/ndi/NdiLibrary.h"
#include "media/bridges/ndi/NdiRuntime.h"

namespace tolvane::media::ndi {

// A receiver of the runtime connected to one source: BGRX or BGRA pictures, the bandwidth
// asked for, no video fields. Destroyed on any thread once its frame synchroniser is gone.
class VendorNdiReceiver final : public Receiver {
  public:
    // None when the runtime makes no receiver.
    static std::unique_ptr<VendorNdiReceiver> make(std::shared_ptr<const NdiLibrary> library,
                                                   const ReceiverSettings& settings);
    ~VendorNdiReceiver() override;
    VendorNdiReceiver(const VendorNdiReceiver&) = delete;
    VendorNdiReceiver& operator=(const VendorNdiReceiver&) = delete;

    // None when the runtime makes no frame synchroniser.
    std::unique_ptr<FrameSync> makeFrameSync() override;

  private:
    VendorNdiReceiver(std::shared_ptr<const NdiLibrary> library, c::RecvInstance instance);

    std::shared_ptr<const NdiLibrary> library_;
    c::RecvInstance instance_;
};

}  // namespace tolvane::media::ndi
