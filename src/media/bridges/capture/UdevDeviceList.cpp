/*
 * Lists V4L2 capture nodes through udev. Once a change handler is registered, it runs one
 * background thread that watches udev for video4linux events and calls every handler. devices
 * builds a fresh udev context on each call and turns each capture node into a CaptureDevice with
 * an identifier and a readable name. Handlers live in a map guarded by mutex_. The thread waits on
 * the udev monitor and on an eventfd, and the destructor writes that eventfd to stop and join it.
 */
#include "media/bridges/capture/UdevDeviceList.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/ThreadName.h"
#include "media/bridges/capture/CameraPositions.h"

namespace tolvane::media::capture {
namespace {

std::string property(udev_device* d, const char* name) {
    const char* v = udev_device_get_property_value(d, name);
    return v ? v : "";
}

bool isCaptureNode(udev_device* d) {
    // ":capture:" is set by udev's v4l_id for nodes that deliver video (not metadata nodes).
    return property(d, "ID_V4L_CAPABILITIES").find(":capture:") != std::string::npos &&
           udev_device_get_devnode(d);
}

CaptureDevice describe(udev_device* d) {
    CaptureDevice c;
    // isCaptureNode already required a device node, so this never converts a null pointer.
    c.path = udev_device_get_devnode(d);
    // ID_PATH names the port, which stays the same when the same device is plugged back in.
    c.uniqueID = property(d, "ID_PATH");
    // A port P with serial S gives "P|S", and a serial alone gives "|S". With neither, the node
    // path, such as /dev/video0, is used.
    if (!property(d, "ID_SERIAL").empty())
        c.uniqueID += "|" + property(d, "ID_SERIAL");
    if (c.uniqueID.empty())
        c.uniqueID = c.path;
    c.localizedName = property(d, "ID_V4L_PRODUCT");
    if (c.localizedName.empty())
        c.localizedName = property(d, "ID_MODEL");
    if (c.localizedName.empty())
        c.localizedName = c.path;
    return c;
}

}  // namespace

UdevDeviceList::UdevDeviceList() = default;

UdevDeviceList::~UdevDeviceList() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        // Wakes follow's poll, so the thread leaves its loop and can be joined.
        [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (wake_ >= 0)
        ::close(wake_);
}

std::vector<CaptureDevice> UdevDeviceList::devices() const {
    std::vector<CaptureDevice> out;
    udev* u = udev_new();
    if (!u)
        return out;
    udev_enumerate* e = udev_enumerate_new(u);
    udev_enumerate_add_match_subsystem(e, "video4linux");
    udev_enumerate_scan_devices(e);
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
        udev_device* d = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
        if (!d)
            continue;
        if (isCaptureNode(d))
            out.push_back(describe(d));
        udev_device_unref(d);
    }
    udev_enumerate_unref(e);
    udev_unref(u);
    assignCameraPositions(out);
    return out;
}

int UdevDeviceList::addChangedHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    handlers_[nextHandler_] = std::move(handler);
    // The thread starts with the first handler. If the eventfd cannot be made, nothing is
    // followed, and the next add tries again.
    if (!thread_.joinable()) {
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ >= 0)
            thread_ = std::thread([this] { follow(); });
    }
    // Identifiers start at 1 and are never reused.
    return nextHandler_++;
}

void UdevDeviceList::removeChangedHandler(int handler) {
    std::lock_guard lock(mutex_);
    handlers_.erase(handler);
}

void UdevDeviceList::follow() {
    base::setCurrentThreadName("capture.udev");
    udev* u = udev_new();
    udev_monitor* m = u ? udev_monitor_new_from_netlink(u, "udev") : nullptr;
    if (!m) {
        if (u)
            udev_unref(u);
        return;
    }
    udev_monitor_filter_add_match_subsystem_devtype(m, "video4linux", nullptr);
    udev_monitor_enable_receiving(m);
    pollfd fds[2] = {{udev_monitor_get_fd(m), POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0)
            continue;
        // The wake descriptor is checked first, so a stop request wins over a pending device
        // event.
        if (fds[1].revents)
            break;
        udev_device* d = udev_monitor_receive_device(m);
        if (!d)
            continue;
        // The event's content is not used: any add, remove or change of a video4linux device
        // triggers every handler.
        udev_device_unref(d);
        // Handlers run with mutex_ held, so once removeChangedHandler returns, its handler is not
        // called again. Because mutex_ is not recursive, a handler must not add or remove handlers
        // itself.
        std::lock_guard lock(mutex_);
        for (auto& [id, handler] : handlers_)
            handler();
    }
    udev_monitor_unref(m);
    udev_unref(u);
}

}  // namespace tolvane::media::capture
