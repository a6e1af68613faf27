#include "remote/datagram/ReplyLimiter.h"

#include <algorithm>

namespace tolvane::remote {

ReplyLimiter::ReplyLimiter(Limits limits)
    : limits_(limits),
      total_{limits.totalBurst, -1},
      strangers_{limits.strangerBytesBurst, -1},
      untrusted_{limits.untrustedBytesBurst, -1} {}

void ReplyLimiter::refill(Bucket& bucket, double now, double rate, double burst) {
    if (bucket.updated < 0) {
        bucket.updated = now;
    }
    if (now > bucket.updated) {
        bucket.tokens = std::min(burst, bucket.tokens + (now - bucket.updated) * rate);
        bucket.updated = now;
    }
}

void ReplyLimiter::forgetIdle(double now) {
    for (auto entry = buckets_.begin(); entry != buckets_.end();) {
        refill(entry->second, now, limits_.perAddressRate, limits_.perAddressBurst);
        entry = entry->second.tokens >= limits_.perAddressBurst ? buckets_.erase(entry)
                                                                : std::next(entry);
    }
}

bool ReplyLimiter::allow(const state::Recipient& recipient, double now, Shares shares) {
    std::lock_guard lock(mutex_);
    refill(total_, now, limits_.totalRate, limits_.totalBurst);
    auto found = buckets_.find(recipient.address());
    if (found == buckets_.end()) {
        if (buckets_.size() >= limits_.trackedAddresses) {
            forgetIdle(now);
        }
        // Refusing an address nobody can track keeps the table, and the work, bounded.
        if (buckets_.size() >= limits_.trackedAddresses) {
            return false;
        }
        found = buckets_.emplace(recipient.address(), Bucket{limits_.perAddressBurst, now}).first;
    }
    Bucket& bucket = found->second;
    refill(bucket, now, limits_.perAddressRate, limits_.perAddressBurst);
    if (bucket.tokens < 1 || total_.tokens < 1 || !sharesHold(shares, now)) {
        return false;
    }
    bucket.tokens -= 1;
    total_.tokens -= 1;
    takeShares(shares);
    return true;
}

bool ReplyLimiter::sharesHold(Shares shares, double now) {
    const double cost = static_cast<double>(shares.bytes);
    if (shares.stranger) {
        refill(strangers_, now, limits_.strangerBytesRate, limits_.strangerBytesBurst);
    }
    if (shares.untrusted) {
        refill(untrusted_, now, limits_.untrustedBytesRate, limits_.untrustedBytesBurst);
    }
    return (!shares.stranger || strangers_.tokens >= cost) &&
           (!shares.untrusted || untrusted_.tokens >= cost);
}

void ReplyLimiter::takeShares(Shares shares) {
    const double cost = static_cast<double>(shares.bytes);
    strangers_.tokens -= shares.stranger ? cost : 0;
    untrusted_.tokens -= shares.untrusted ? cost : 0;
}

bool ReplyLimiter::allowShares(Shares shares, double now) {
    std::lock_guard lock(mutex_);
    if (!sharesHold(shares, now)) {
        return false;
    }
    takeShares(shares);
    return true;
}

std::size_t ReplyLimiter::trackedAddressCount() const {
    std::lock_guard lock(mutex_);
    return buckets_.size();
}

}  // namespace tolvane::remote
