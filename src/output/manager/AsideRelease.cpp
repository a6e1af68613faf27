/*
 * Runs each release on a fresh thread, joining the previous one first. At most one release thread
 * exists, and destruction waits for the last.
 */
#include "output/manager/AsideRelease.h"

#include "base/ThreadName.h"

namespace tolvane::output {

AsideRelease::~AsideRelease() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void AsideRelease::drop(std::shared_ptr<const void> held) {
    if (thread_.joinable()) {
        thread_.join();
    }
    thread_ = std::thread([held = std::move(held)]() mutable {
        base::setCurrentThreadName("AsideRelease");
        held.reset();
    });
}

}  // namespace tolvane::output
