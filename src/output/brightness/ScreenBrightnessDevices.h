#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "base/SerialQueue.h"
#include "output/brightness/BrightnessControls.h"
#include "output/brightness/DdcBus.h"
#include "output/brightness/ScreenBrightness.h"
#include "output/brightness/SessionBrightness.h"
#include "output/displaymode/DisplayModeBackend.h"
#include "output/displaymode/ScreenIdentity.h"

namespace tolvane::base {
class MainQueue;
}

namespace tolvane::output {

// The brightness of the player's screens: a built-in panel's backlight (written directly, or
// through the login manager where the player may not), an external monitor's DDC/CI channel,
// found by the EDID the screen shows. The screen's identity is asked of the window system on
// the main thread; everything that talks to a device (finding it, reading it, writing it)
// runs on one worker thread of this object, in order. Made and used on the main thread.
class ScreenBrightnessDevices {
  public:
    // The connector and monitor of a screen, from the window system.
    using Identify = std::function<ScreenIdentity(const ScreenName&)>;
    // A screen's brightness, or null when the screen has no brightness device.
    using Delivery = std::function<void(std::unique_ptr<ScreenBrightness>)>;

    struct Devices {
        std::filesystem::path root = "/";  // where the kernel's device classes are
        std::unique_ptr<SessionBrightness> session;
        std::unique_ptr<DdcBus> ddc;
    };

    ScreenBrightnessDevices(Identify identify, Devices devices, base::MainQueue& mainQueue);
    // The machine's own: sysfs, the login manager on the system bus, DDC/CI through libddcutil.
    static std::unique_ptr<ScreenBrightnessDevices> system(Identify identify,
                                                           base::MainQueue& mainQueue);
    // Finishes the exchanges still queued first: a screen given back its brightness as the
    // player ends keeps it. Every ScreenBrightness handed out goes before this object.
    ~ScreenBrightnessDevices();
    ScreenBrightnessDevices(const ScreenBrightnessDevices&) = delete;
    ScreenBrightnessDevices& operator=(const ScreenBrightnessDevices&) = delete;

    // Finds the device of `screen` and hands its brightness to `deliver` on the main queue,
    // in a later turn; `windowed` as ScreenBrightness takes it.
    void find(const ScreenName& screen, bool windowed, Delivery deliver);

    // Waits until every exchange queued so far is done.
    void waitForExchanges();

  private:
    Identify identify_;
    Devices devices_;
    BrightnessControls controls_;
    base::MainQueue& mainQueue_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    base::SerialQueue worker_{"screen brightness"};  // goes first, with the devices still there
};

}  // namespace tolvane::output
