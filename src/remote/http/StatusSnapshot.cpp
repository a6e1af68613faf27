/*
 * Keeps the latest status snapshot behind a mutex: the main thread swaps in a new one, and each
 * reader gets a shared pointer that keeps its snapshot alive after later publishes.
 */
#include "remote/http/StatusSnapshot.h"

namespace tolvane::remote {

void StatusBoard::publish(StatusSnapshot snapshot) {
    // Allocated before locking, so readers wait only for the pointer swap.
    auto next = std::make_shared<const StatusSnapshot>(std::move(snapshot));
    std::lock_guard lock(mutex_);
    current_.swap(next);
}

std::shared_ptr<const StatusSnapshot> StatusBoard::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

}  // namespace tolvane::remote
