#include "remote/datagram/DecodeCharges.h"

#include <cmath>
#include <limits>

namespace tolvane::remote {

// A rank is the logarithm of the charge plus the time over the fading constant: a charge fading
// with time keeps its rank, so ranks taken at different times compare as the charges would at
// one time, and a long-running process adds to them without overflow.
double DecodeCharges::rankOf(double cost, double now) const {
    if (cost <= 0) {
        return -std::numeric_limits<double>::infinity();
    }
    return std::log(cost) + now / settings_.fadeSeconds;
}

double DecodeCharges::rank(const Address& address, double now) const {
    const auto found = entries_.find(address);
    return found == entries_.end() ? rankOf(settings_.unknownCost, now) : found->second.rank;
}

double DecodeCharges::charged(const Address& address, double now) const {
    const auto found = entries_.find(address);
    if (found == entries_.end()) {
        return settings_.unknownCost;
    }
    return std::exp(found->second.rank - now / settings_.fadeSeconds);
}

void DecodeCharges::charge(const Address& address, double seconds, double now) {
    auto found = entries_.find(address);
    if (found == entries_.end()) {
        if (entries_.size() >= settings_.capacity) {
            forgetIdle(now);
        }
        if (entries_.size() >= settings_.capacity) {
            return;
        }
        found = entries_.emplace(address, Entry{rankOf(0, now), now}).first;
    }
    Entry& entry = found->second;
    entry.rank = rankOf(charged(address, now) + std::max(seconds, 0.0), now);
    entry.lastCharged = now;
}

void DecodeCharges::forgetIdle(double now) {
    // At most once a second: a flood of new addresses at a full table costs one sweep each.
    if (lastSweep_ >= 0 && now - lastSweep_ < 1) {
        return;
    }
    lastSweep_ = now;
    std::erase_if(entries_, [&](const auto& entry) {
        return now - entry.second.lastCharged > settings_.forgetAfter;
    });
}

}  // namespace tolvane::remote
