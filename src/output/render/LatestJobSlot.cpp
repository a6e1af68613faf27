/*
 * A single-place mailbox between producers and a taker: a new job replaces any job still waiting,
 * and closing wakes the taker for good.
 */
#include "output/render/LatestJobSlot.h"

#include <utility>

namespace tolvane::output {

bool LatestJobSlot::put(SceneDrawJob job) {
    // The displaced job is held here so that it is destroyed after the lock is released.
    std::optional<SceneDrawJob> replaced;
    {
        std::lock_guard lock(mutex_);
        // After close, a job is refused and reported as not having replaced anything.
        if (closed_) {
            return false;
        }
        if (job_) {
            ++replaced_;
        }
        replaced = std::exchange(job_, std::move(job));
    }
    ready_.notify_one();
    return replaced.has_value();
}

std::optional<SceneDrawJob> LatestJobSlot::take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || job_.has_value(); });
    if (closed_) {
        return std::nullopt;
    }
    return std::exchange(job_, std::nullopt);
}

void LatestJobSlot::close() {
    std::optional<SceneDrawJob> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped = std::exchange(job_, std::nullopt);
    }
    ready_.notify_all();
}

std::uint64_t LatestJobSlot::replacedCount() const {
    std::lock_guard lock(mutex_);
    return replaced_;
}

}  // namespace tolvane::output
