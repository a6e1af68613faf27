#include "media/bridges/ndi/KWNDIReceiverKeepAlive.h"

#include <cassert>

#include "base/Log.h"
#include "base/SerialQueue.h"

namespace tolvane::media::ndi {
namespace {

base::SerialQueue& teardownQueue() {
    static base::SerialQueue queue("ndi.teardown");
    return queue;
}

}  // namespace

KWNDIReceiverKeepAlive::~KWNDIReceiverKeepAlive() {
    assert(readyToStop || (!ndi_recv_copy && !ndi_framesync_copy));
    if (!readyToStop || (!ndi_recv_copy && !ndi_framesync_copy))
        return;
    // The last frame may be let go on a render thread or inside the runtime's own call-back;
    // destroying the runtime objects there could deadlock, so it happens on a queue of its own.
    std::shared_ptr<FrameSync> sync(std::move(ndi_framesync_copy));
    std::shared_ptr<Receiver> recv(std::move(ndi_recv_copy));
    teardownQueue().async([sync = std::move(sync), recv = std::move(recv)]() mutable {
        sync.reset();
        recv.reset();
        base::trace("NDIReceiver stopped");
    });
}

void KWNDIReceiverKeepAlive::takeOver(std::unique_ptr<Receiver> receiver,
                                      std::unique_ptr<FrameSync> frameSync) {
    ndi_recv_copy = std::move(receiver);
    ndi_framesync_copy = std::move(frameSync);
    readyToStop = true;
}

void waitForReceiverTeardowns() {
    teardownQueue().sync([] {});
}

}  // namespace tolvane::media::ndi
