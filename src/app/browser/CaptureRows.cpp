#include "app/browser/CaptureRows.h"

#include "media/container/UrlText.h"

namespace tolvane::app {

using media::capture::DevicePosition;

std::string captureParams(const media::capture::CaptureDevice& device) {
    switch (device.position) {
        case DevicePosition::back:
            return "B";
        case DevicePosition::front:
            return "F";
        case DevicePosition::unspecified:
            break;
    }
    if (device.uniqueID.empty()) {
        return "X";
    }
    // A "/" inside the identifier is encoded too: the capture source splits the string at
    // every "/", so a bare one would cut the identifier short.
    return "X/" + media::percentEncodeSegment(device.uniqueID);
}

std::vector<explorer::Row> captureRows(media::capture::CaptureBackend& backend) {
    std::vector<explorer::Row> rows;
    for (const media::capture::CaptureDevice& device : backend.devices()) {
        rows.push_back(explorer::CaptureRow{device.localizedName, captureParams(device)});
    }
    return rows;
}

}  // namespace tolvane::app
