/*
 * Each event is counted under the mutex, and a due line takes the whole held-back count and sets
 * it back to zero.
 */
#include "remote/LogThrottle.h"

namespace tolvane::remote {

std::optional<std::uint64_t> LogThrottle::note() {
    std::lock_guard lock(mutex_);
    ++heldBack_;
    const double now = clock_.now();
    // With no line written yet, the first event always gets one.
    if (lastLine_ && now - *lastLine_ < interval_) {
        return std::nullopt;
    }
    lastLine_ = now;
    const std::uint64_t count = heldBack_;
    heldBack_ = 0;
    return count;
}

bool LogThrottle::idle() const {
    std::lock_guard lock(mutex_);
    return heldBack_ == 0 && (!lastLine_ || clock_.now() - *lastLine_ >= interval_);
}

}  // namespace tolvane::remote
