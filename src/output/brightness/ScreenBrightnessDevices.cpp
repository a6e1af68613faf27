/*
 * Finds a screen's brightness device and hands it to the main queue. `find` asks the window system
 * for the screen's identity on the calling thread, then looks the device up and reads it on the
 * worker queue, wraps it so later reads and writes also run on that queue, and posts the result
 * back to the main queue; the shared `alive_` flag drops results that arrive after this object is
 * gone.
 */
#include "output/brightness/ScreenBrightnessDevices.h"

#include "base/MainQueue.h"
#include "output/brightness/LibddcutilBus.h"
#include "output/brightness/LogindSessionBrightness.h"
#include "output/brightness/QueuedBrightnessControl.h"

namespace tolvane::output {

ScreenBrightnessDevices::ScreenBrightnessDevices(Identify identify, Devices devices,
                                                 base::MainQueue& mainQueue)
    : identify_(std::move(identify)),
      devices_(std::move(devices)),
      controls_(devices_.root, *devices_.session, *devices_.ddc),
      mainQueue_(mainQueue) {}

// Only the session and DDC backends are made here; `root` keeps its default "/".
std::unique_ptr<ScreenBrightnessDevices> ScreenBrightnessDevices::system(
    Identify identify, base::MainQueue& mainQueue) {
    Devices devices;
    devices.session = std::make_unique<LogindSessionBrightness>();
    devices.ddc = std::make_unique<LibddcutilBus>();
    return std::make_unique<ScreenBrightnessDevices>(std::move(identify), std::move(devices),
                                                     mainQueue);
}

ScreenBrightnessDevices::~ScreenBrightnessDevices() {
    // A device found now has nobody left to take it.
    *alive_ = false;
}

void ScreenBrightnessDevices::find(const ScreenName& screen, bool windowed, Delivery deliver) {
    const ScreenIdentity identity = identify_(screen);
    // `alive_` is captured by value, so the flag outlives this object and the posted closure can
    // still check it.
    worker_.async([this, identity, windowed, deliver = std::move(deliver), alive = alive_] {
        // Closures on the main queue are copied: the control travels in a shared holder.
        auto control = std::make_shared<std::unique_ptr<BrightnessControl>>();
        if (auto device = controls_.controlFor(identity)) {
            // The device's brightness is read here, on the worker, and passed along with the
            // device.
            const std::optional<double> known = device->read();
            *control = std::make_unique<QueuedBrightnessControl>(std::move(device), known, worker_);
        }
        // The delivery is null when no device was found for the screen's identity.
        mainQueue_.post([control, windowed, deliver, alive] {
            // False once the destructor ran: the device is dropped and `deliver` is not called.
            if (!*alive) {
                return;
            }
            deliver(*control ? std::make_unique<ScreenBrightness>(std::move(*control), windowed)
                             : nullptr);
        });
    });
}

void ScreenBrightnessDevices::waitForExchanges() {
    // The queue is serial, so an empty task returns only after every task queued before it has
    // finished.
    worker_.sync([] {});
}

}  // namespace tolvane::output
