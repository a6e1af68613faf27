#pragma once

#include <string>
#include <vector>

#include "app/browser/MediaExplorerRows.h"
#include "media/bridges/capture/CaptureDevice.h"

namespace tolvane::app {

// The capture string that names the device to the capture source: "B" for a back camera, "F"
// for a front one, otherwise "X/" and the device's unique identifier percent-encoded as one
// path segment.
std::string captureParams(const media::capture::CaptureDevice& device);

// One row per capture device present now, in the backend's order.
std::vector<explorer::Row> captureRows(media::capture::CaptureBackend& backend);

}  // namespace tolvane::app
