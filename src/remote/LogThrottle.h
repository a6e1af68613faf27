#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "base/Clock.h"

namespace tolvane::remote {

// Lets a repeated event write at most one log line per interval. Events between two lines are
// counted, and the next line reports how many there were. Thread-safe when its clock is.
class LogThrottle {
  public:
    explicit LogThrottle(const base::Clock& clock, double interval = 1.0)
        : clock_(clock), interval_(interval) {}

    // Counts one event. When a line is due, returns the number of events it stands for (this
    // one and those held back since the last line); otherwise none.
    std::optional<std::uint64_t> note();

    // True when nothing is held back and a line would be written at once: forgetting this
    // throttle then loses nothing.
    bool idle() const;

  private:
    const base::Clock& clock_;
    const double interval_;
    mutable std::mutex mutex_;
    std::optional<double> lastLine_;
    std::uint64_t heldBack_ = 0;
};

}  // namespace tolvane::remote
