/*
 * note() holds the mutex while it picks the throttle for the sender's address, making a new one
 * for each new address. When the map is full, the idle throttles are dropped first; if none of
 * them can go, the sender shares others_.
 */
#include "remote/datagram/SenderLogThrottle.h"

namespace tolvane::remote {

SenderLogThrottle::SenderLogThrottle(const base::Clock& clock, std::size_t trackedSenders,
                                     double interval)
    : clock_(clock),
      trackedSenders_(trackedSenders),
      interval_(interval),
      others_(clock, interval) {}

std::optional<std::uint64_t> SenderLogThrottle::note(const state::Recipient& sender) {
    std::lock_guard lock(mutex_);
    return throttleFor(sender).note();
}

LogThrottle& SenderLogThrottle::throttleFor(const state::Recipient& sender) {
    const auto address = sender.address();
    if (auto found = senders_.find(address); found != senders_.end()) {
        return found->second;
    }
    // Pruning runs only when a new address meets a full map, so idle entries stay until then.
    if (senders_.size() >= trackedSenders_) {
        std::erase_if(senders_, [](const auto& entry) { return entry.second.idle(); });
    }
    if (senders_.size() >= trackedSenders_) {
        return others_;
    }
    // try_emplace builds the LogThrottle in place from the shared clock and interval.
    return senders_.try_emplace(address, clock_, interval_).first->second;
}

}  // namespace tolvane::remote
