#pragma once

#include <filesystem>
#include <vector>

#include "media/bridges/capture/CaptureDevice.h"

namespace tolvane::media::capture {

// Sets where each capture device faces. The kernel knows the panel a device is mounted on when
// the firmware describes it ("physical_location/panel" of the device, or of the port or bus
// device it hangs from: "front" or "back"). When no device is known to face the front, the
// first camera built into the machine (firmware marks its connection "fixed" in the device's
// "removable" attribute) is taken as the front camera, as laptops and all-in-ones place their
// one camera there. Everything is read under `root` ("/" on the running system).
void assignCameraPositions(std::vector<CaptureDevice>& devices,
                           const std::filesystem::path& root = "/");

}  // namespace tolvane::media::capture
