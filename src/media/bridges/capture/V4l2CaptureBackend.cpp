/*
 * Serves capture streams by handing each open request to openV4l2Stream.
 */
#include "media/bridges/capture/V4l2CaptureBackend.h"

#include "media/bridges/capture/V4l2Stream.h"

namespace tolvane::media::capture {

std::unique_ptr<CaptureStream> V4l2CaptureBackend::open(const CaptureDevice& device,
                                                        CaptureError& error) {
    return openV4l2Stream(device, error);
}

V4l2CaptureBackend& V4l2CaptureBackend::shared() {
    // Built on first call as a function-local static, so there is one instance per process.
    static V4l2CaptureBackend backend;
    return backend;
}

}  // namespace tolvane::media::capture
