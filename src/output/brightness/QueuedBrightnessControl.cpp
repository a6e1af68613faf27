#include "output/brightness/QueuedBrightnessControl.h"

#include <mutex>

#include "base/SerialQueue.h"

namespace tolvane::output {

// Held by the object and by the work queued for its device, so that a write still queued
// when the object goes (the standard brightness put back at the end) reaches the device.
struct QueuedBrightnessControl::Shared {
    std::unique_ptr<BrightnessControl> device;  // the worker's only
    std::mutex mutex;
    std::optional<double> known;
    std::optional<double> pending;  // the value the queued write takes; none: no write queued
};

QueuedBrightnessControl::QueuedBrightnessControl(std::unique_ptr<BrightnessControl> device,
                                                 std::optional<double> known,
                                                 base::SerialQueue& worker)
    : shared_(std::make_shared<Shared>()), worker_(worker) {
    shared_->device = std::move(device);
    shared_->known = known;
}

QueuedBrightnessControl::~QueuedBrightnessControl() = default;

std::optional<double> QueuedBrightnessControl::read() {
    std::lock_guard lock(shared_->mutex);
    return shared_->known;
}

bool QueuedBrightnessControl::write(double value) {
    std::lock_guard lock(shared_->mutex);
    shared_->known = value;
    const bool queued = shared_->pending.has_value();
    shared_->pending = value;
    if (!queued) {
        worker_.async([shared = shared_] {
            double target = 0;
            {
                std::lock_guard lock(shared->mutex);
                target = *shared->pending;
                shared->pending.reset();
            }
            if (shared->device->write(target)) {
                return;
            }
            const std::optional<double> actual = shared->device->read();
            std::lock_guard lock(shared->mutex);
            // A newer value already queued stands for what the display will show.
            if (!shared->pending) {
                shared->known = actual;
            }
        });
    }
    return true;
}

}  // namespace tolvane::output
