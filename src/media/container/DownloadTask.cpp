/*
 * Progress and cancellation state shared between a download's caller and its transfer thread. The
 * progress counters are atomics written by the transfer and read from any thread. Each cancel sets
 * its flag and then runs the hook registered for it.
 */
#include "media/container/DownloadTask.h"

namespace tolvane::media {

double DownloadProgress::fractionCompleted() const {
    const std::int64_t total = total_.load();
    // A total of zero or less means the size is unknown and gives 0. The ratio is capped at 1, so
    // 150 of 100 gives 1.
    if (total <= 0) {
        return 0;
    }
    const double fraction = static_cast<double>(completed_.load()) / static_cast<double>(total);
    return fraction > 1 ? 1 : fraction;
}

// The two values are stored separately rather than as one pair, so a reader can see a new
// completed value with an old total.
void DownloadProgress::update(std::int64_t completed, std::int64_t total) {
    completed_.store(completed);
    total_.store(total);
}

void DownloadProgress::cancel() {
    // The handler is copied under the lock and called after the lock is released, so it can take
    // other locks without deadlocking here.
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        cancelled_.store(true);
        handler = cancellationHandler_;
    }
    if (handler) {
        handler();
    }
}

void DownloadProgress::setCancellationHandler(std::function<void()> handler) {
    {
        std::lock_guard lock(mutex_);
        cancellationHandler_ = handler;
        // Setting a handler after a cancel has already happened runs it at once, so an early
        // cancel is not lost. The flag and the handler are changed under the same mutex, so no
        // cancel can slip between them.
        if (!cancelled_.load()) {
            return;
        }
    }
    if (handler) {
        handler();
    }
}

void DownloadTask::cancel() {
    // The flag is set before the lock is taken, so the transfer loop sees it at once. wake_ runs
    // under the lock, so setWakeUp(nullptr) cannot return while a wake is still running.
    cancelled_.store(true);
    std::lock_guard lock(mutex_);
    if (wake_) {
        wake_();
    }
}

void DownloadTask::setWakeUp(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

}  // namespace tolvane::media
