#pragma once

#include <memory>

#include "media/bridges/ndi/NdiRuntime.h"

namespace tolvane::media::ndi {

// Keeps a stopped reception's runtime objects until the last frame that points into their
// memory is given back; then destroys them off the releasing thread.
class KWNDIReceiverKeepAlive {
  public:
    KWNDIReceiverKeepAlive() = default;
    ~KWNDIReceiverKeepAlive();
    KWNDIReceiverKeepAlive(const KWNDIReceiverKeepAlive&) = delete;
    KWNDIReceiverKeepAlive& operator=(const KWNDIReceiverKeepAlive&) = delete;

    // Hands the reception's objects over at stop; from then on the last owner tears them down.
    void takeOver(std::unique_ptr<Receiver> receiver, std::unique_ptr<FrameSync> frameSync);

  private:
    std::unique_ptr<Receiver> ndi_recv_copy;
    std::unique_ptr<FrameSync> ndi_framesync_copy;
    bool readyToStop = false;
};

// Waits until every tear-down scheduled so far has run (for tests and orderly exit).
void waitForReceiverTeardowns();

}  // namespace tolvane::media::ndi
