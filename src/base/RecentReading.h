#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "base/Clock.h"

namespace tolvane::base {

// A reading of something slow to read (a walk of sysfs, a udev enumeration) that is taken anew
// only once the last one is `lifetime` seconds old; until then every caller gets the last one.
// Any thread: a caller that finds the reading old takes the next one while the others wait.
template <class T>
class RecentReading {
  public:
    RecentReading(std::function<T()> read, double lifetime,
                  const Clock& clock = MonotonicClock::shared())
        : read_(std::move(read)), lifetime_(lifetime), clock_(clock) {}

    T operator()() {
        std::lock_guard lock(mutex_);
        const double now = clock_.now();
        if (!value_ || now - takenAt_ >= lifetime_) {
            value_ = read_();
            takenAt_ = now;
        }
        return *value_;
    }

  private:
    std::function<T()> read_;
    double lifetime_;
    const Clock& clock_;
    std::mutex mutex_;
    std::optional<T> value_;
    double takenAt_ = 0;
};

}  // namespace tolvane::base
