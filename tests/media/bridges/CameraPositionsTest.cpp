/*
 * Checks that assignCameraPositions sets each CaptureDevice's position from a sysfs tree under a
 * given root folder. Each case builds its own tree with addCamera in a fresh TemporaryFolder,
 * lists one device per camera in the same order, runs the assignment and compares the positions in
 * that order. The last test gives devices whose nodes the tree lacks.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "media/bridges/capture/CameraPositions.h"
#include "media/container/ContainerHarness.h"

namespace tolvane::media::capture {
namespace {

namespace fs = std::filesystem;

// One camera of a fixture sysfs tree: its video node, the USB device it belongs to and what
// the kernel tells of that device (nothing where a value is absent).
struct Camera {
    std::string node;
    std::string usbDevice;
    std::optional<std::string> panel;
    std::optional<std::string> removable;
};

// Lays the cameras out as the kernel does: the class entry links to the node under the USB
// interface, whose "device" links back to the interface.
void addCamera(const fs::path& root, const Camera& c) {
    const fs::path usb = "devices/pci0000:00/0000:00:14.0/usb1/" + c.usbDevice;
    // For usbDevice "1-5" the interface folder is ".../usb1/1-5/1-5:1.0", and the node sits under
    // its video4linux folder.
    const fs::path interface = usb / (c.usbDevice + ":1.0");
    const fs::path node = interface / "video4linux" / c.node;
    fs::create_directories(root / "sys" / node);
    fs::create_directories(root / "sys/class/video4linux");
    // The link lives in sys/class/video4linux, so "../.." climbs to sys and the target resolves to
    // the node under devices.
    fs::create_symlink(fs::path("../..") / node, root / "sys/class/video4linux" / c.node);
    // From the node folder "../../../" reaches the USB device folder, so "device" points at the
    // interface, one level below where panel and removable are written.
    fs::create_symlink("../../../" + c.usbDevice + ":1.0", root / "sys" / node / "device");
    testing::writeFile(root / "sys" / node / "name", c.node + "\n");
    if (c.panel) {
        // Written on the USB device, not the interface, so the code under test must step up from
        // the interface to find it.
        testing::writeFile(root / "sys" / usb / "physical_location/panel", *c.panel + "\n");
    }
    if (c.removable) {
        testing::writeFile(root / "sys" / usb / "removable", *c.removable + "\n");
    }
}

TEST(CameraPositions, PanelsDecideAndOtherwiseTheFirstBuiltInCameraFacesTheFront) {
    using P = DevicePosition;
    const std::optional<std::string> none;
    // want is parallel to cameras. Read together, the cases show that a "front" or "back" panel
    // decides. Only when no camera has a front panel does the first camera whose removable reads
    // "fixed" and that has no panel become front. So in the fourth case video0 stays unspecified,
    // and in the fifth the back camera is passed over.
    struct Case {
        const char* name;
        std::vector<Camera> cameras;
        std::vector<P> want;
    } cases[] = {
        {"front and back panels",
         {{"video0", "1-5", "front", "fixed"}, {"video2", "1-6", "back", "fixed"}},
         {P::front, P::back}},
        {"no panel: the built-in camera, not the plugged one",
         {{"video0", "1-2", none, "removable"}, {"video2", "1-5", none, "fixed"}},
         {P::unspecified, P::front}},
        {"two built-in cameras without panel: the first",
         {{"video0", "1-5", none, "fixed"}, {"video2", "1-6", none, "fixed"}},
         {P::front, P::unspecified}},
        {"a camera on the front panel is the front camera",
         {{"video0", "1-5", none, "fixed"}, {"video2", "1-6", "front", "removable"}},
         {P::unspecified, P::front}},
        {"only a back camera known: the other built-in one faces the front",
         {{"video0", "1-5", "back", "fixed"}, {"video2", "1-6", none, "fixed"}},
         {P::back, P::front}},
        {"panels that are neither front nor back",
         {{"video0", "1-5", "top", "removable"}, {"video2", "1-6", "unknown", none}},
         {P::unspecified, P::unspecified}},
        {"nothing known",
         {{"video0", "1-5", none, none}, {"video2", "1-6", none, "unknown"}},
         {P::unspecified, P::unspecified}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case keeps the trees of earlier cases out of this one.
        testing::TemporaryFolder root;
        std::vector<CaptureDevice> devices;
        for (const Camera& camera : c.cameras) {
            addCamera(root.path(), camera);
            devices.push_back({"id-" + camera.node, camera.node, "/dev/" + camera.node});
        }
        assignCameraPositions(devices, root.path());
        std::vector<P> got;
        for (const CaptureDevice& d : devices) {
            got.push_back(d.position);
        }
        EXPECT_EQ(got, c.want);
    }
}

// The tree holds a front-panel video0, but "/dev/video9" has no entry and the second device has an
// empty path, so neither may take that position.
TEST(CameraPositions, DevicesTheKernelDoesNotListStayUnplaced) {
    testing::TemporaryFolder root;
    addCamera(root.path(), {"video0", "1-5", "front", "fixed"});
    std::vector<CaptureDevice> devices = {{"a", "gone", "/dev/video9"}, {"b", "no node", ""}};
    assignCameraPositions(devices, root.path());
    for (const CaptureDevice& d : devices) {
        EXPECT_EQ(d.position, DevicePosition::unspecified) << d.localizedName;
    }
}

}  // namespace
}  // namespace tolvane::media::capture
