#pragma once

#include <memory>
#include <optional>

#include "output/brightness/BrightnessControl.h"

namespace tolvane::base {
class SerialQueue;
}

namespace tolvane::output {

// A brightness device reached through a worker thread. An exchange with a monitor over DDC/CI
// takes tens to hundreds of milliseconds, and the login manager's call up to half a second:
// longer than a display refresh, so the main thread never waits for one.
//
// Reads answer at once with the value last known: the one read when the device was found,
// then each value written. A write is handed to the worker; while it waits there, a newer
// write takes its place, so the device goes straight to the latest value. When the device
// refuses a write, what it reads afterwards becomes the value known.
class QueuedBrightnessControl final : public BrightnessControl {
  public:
    // `device` is used on `worker` only; `known` is its value as read there. `worker` must
    // outlive this object.
    QueuedBrightnessControl(std::unique_ptr<BrightnessControl> device, std::optional<double> known,
                            base::SerialQueue& worker);
    ~QueuedBrightnessControl() override;
    QueuedBrightnessControl(const QueuedBrightnessControl&) = delete;
    QueuedBrightnessControl& operator=(const QueuedBrightnessControl&) = delete;

    std::optional<double> read() override;
    // Takes the value and queues it for the device: true, as the device's answer comes later.
    bool write(double value) override;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    base::SerialQueue& worker_;
};

}  // namespace tolvane::output
