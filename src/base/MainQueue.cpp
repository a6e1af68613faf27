#include "base/MainQueue.h"

#include <atomic>

#include "base/ManualMainQueue.h"

namespace tolvane::base {

namespace {
std::atomic<MainQueue*> installedQueue{nullptr};

// Until the application installs the queue of its event loop, work waits in a queue that
// nothing drives; this keeps early posts from being lost or crashing.
MainQueue& fallbackQueue() {
    static auto* queue = new ManualMainQueue();
    return *queue;
}
}  // namespace

MainQueue& MainQueue::shared() {
    if (MainQueue* queue = installedQueue.load(std::memory_order_acquire)) {
        return *queue;
    }
    return fallbackQueue();
}

void MainQueue::install(MainQueue* queue) {
    installedQueue.store(queue, std::memory_order_release);
}

}  // namespace tolvane::base
