/*
 * Reads sysfs under a given root to place each video node. placementOf resolves the node's device
 * directory and climbs its parents, taking the nearest "panel" attribute for the position and the
 * nearest "removable" attribute for whether it is built in. assignCameraPositions applies those
 * positions, then makes the first built-in camera with no panel front, only when no device
 * reported front.
 */
#include "media/bridges/capture/CameraPositions.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace tolvane::media::capture {
namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute, without surrounding white space; none when unreadable.
std::optional<std::string> attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    const auto first = line.find_first_not_of(" \t\r");
    const auto last = line.find_last_not_of(" \t\r");
    // A blank line gives an empty string rather than none, so the attribute still counts as found.
    return first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
}

struct Placement {
    DevicePosition position = DevicePosition::unspecified;
    bool builtIn = false;
};

// Walks from the device of a video node up through its parents (interface, USB device, port,
// controller) to the first that says where it is mounted and the first that says whether it
// can be unplugged.
Placement placementOf(const CaptureDevice& device, const fs::path& root) {
    Placement placement;
    // The node name, e.g. "video0" from "/dev/video0"; without one the placement stays unspecified
    // and not built in.
    const std::string node = fs::path(device.path).filename().string();
    if (node.empty()) {
        return placement;
    }
    const fs::path sys = root / "sys";
    std::error_code ec;
    // Resolves the class symlink to the real directory under sys/devices, so parent_path walks
    // real parents.
    fs::path dir = fs::canonical(sys / "class/video4linux" / node / "device", ec);
    if (ec) {
        return placement;
    }
    // Canonical as well, so the prefix test below compares resolved paths.
    const fs::path devices = fs::canonical(sys / "devices", ec);
    if (ec) {
        return placement;
    }
    bool panelFound = false;
    bool removableFound = false;
    // Stops at sys/devices itself, or at the filesystem root, where parent_path no longer changes.
    for (; dir != devices && dir != dir.parent_path(); dir = dir.parent_path()) {
        // dir must begin with every component of devices; otherwise the symlink led outside the
        // device tree.
        const auto [end, ignored] = std::mismatch(devices.begin(), devices.end(), dir.begin());
        if (end != devices.end()) {
            break;  // left the device tree
        }
        // The nearest answer wins. A panel other than "front" or "back" still counts as found and
        // leaves the position unspecified.
        if (!panelFound) {
            if (const auto panel = attribute(dir / "physical_location/panel")) {
                panelFound = true;
                if (*panel == "front") {
                    placement.position = DevicePosition::front;
                } else if (*panel == "back") {
                    placement.position = DevicePosition::back;
                }
            }
        }
        if (!removableFound) {
            if (const auto removable = attribute(dir / "removable")) {
                removableFound = true;
                // Any value but "fixed" marks the device removable.
                placement.builtIn = *removable == "fixed";
            }
        }
        if (panelFound && removableFound) {
            break;
        }
    }
    return placement;
}

}  // namespace

// Only a built-in camera without a panel is a candidate: a built-in unspecified camera plus a USB
// one facing back makes the first front, while any reported front leaves all as read.
void assignCameraPositions(std::vector<CaptureDevice>& devices, const fs::path& root) {
    std::optional<std::size_t> firstBuiltIn;
    bool frontKnown = false;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const Placement placement = placementOf(devices[i], root);
        devices[i].position = placement.position;
        frontKnown = frontKnown || placement.position == DevicePosition::front;
        if (placement.builtIn && placement.position == DevicePosition::unspecified &&
            !firstBuiltIn) {
            firstBuiltIn = i;
        }
    }
    if (!frontKnown && firstBuiltIn) {
        devices[*firstBuiltIn].position = DevicePosition::front;
    }
}

}  // namespace tolvane::media::capture
