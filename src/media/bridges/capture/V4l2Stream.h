#pragma once

#include <memory>

#include "media/bridges/capture/CaptureDevice.h"

namespace tolvane::media::capture {

// Opens a V4L2 device node, negotiates a format (the device's own YUV or motion JPEG first,
// libv4l2's conversion to RGB for anything else) and streams it through mmap buffers.
std::unique_ptr<CaptureStream> openV4l2Stream(const CaptureDevice& device, CaptureError& error);

}  // namespace tolvane::media::capture
