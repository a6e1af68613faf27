/*
 * Token buckets refilled lazily each time they are used. allow() checks the total, the address's
 * own bucket and the byte allowances the shares select. Only when all of them hold does it take
 * one reply from the address and the total, and the byte cost from each allowance. Each public
 * member holds one mutex, so the check and the taking happen together across threads, and
 * forgetOne() keeps the address map within trackedAddresses.
 */
#include "remote/datagram/ReplyLimiter.h"

#include <algorithm>

namespace tolvane::remote {

// Every bucket starts full, with an update time of -1 meaning never seen; its first refill sets
// the time and adds nothing.
ReplyLimiter::ReplyLimiter(Limits limits)
    : limits_(limits),
      total_{limits.totalBurst, -1},
      strangers_{
          {limits.strangerBytesBurst, -1}, limits.strangerBytesRate, limits.strangerBytesBurst},
      untrusted_{
          {limits.untrustedBytesBurst, -1}, limits.untrustedBytesRate, limits.untrustedBytesBurst},
      newcomerScans_{{limits.newcomerScanBytesBurst, -1},
                     limits.newcomerScanBytesRate,
                     limits.newcomerScanBytesBurst},
      askedAgain_{{limits.askedAgainBytesBurst, -1},
                  limits.askedAgainBytesRate,
                  limits.askedAgainBytesBurst} {}

void ReplyLimiter::refill(Bucket& bucket, double now, double rate, double burst) {
    if (bucket.updated < 0) {
        bucket.updated = now;
    }
    if (now > bucket.updated) {
        // For example, rate 120, burst 120 and 30 tokens at 1.0 give min(120, 30 + 0.5 × 120) = 90
        // at 1.5.
        bucket.tokens = std::min(burst, bucket.tokens + (now - bucket.updated) * rate);
        bucket.updated = now;
    }
}

void ReplyLimiter::forgetOne(double now) {
    // A full bucket holds nothing a new one would not: they all go. Without one, the fullest
    // goes, and the address that drew most lately stays held to its limit: to push it out, as
    // many addresses would have to draw as much, which the total does not allow.
    auto fullest = buckets_.end();
    for (auto entry = buckets_.begin(); entry != buckets_.end();) {
        refill(entry->second, now, limits_.perAddressRate, limits_.perAddressBurst);
        if (entry->second.tokens >= limits_.perAddressBurst) {
            entry = buckets_.erase(entry);
            continue;
        }
        if (fullest == buckets_.end() || entry->second.tokens > fullest->second.tokens) {
            fullest = entry;
        }
        ++entry;
    }
    // Erasing other map entries in the loop leaves the iterator held in fullest valid, and it goes
    // only when the table is still at the limit once the full buckets are gone.
    if (buckets_.size() >= limits_.trackedAddresses && fullest != buckets_.end()) {
        buckets_.erase(fullest);
    }
}

ReplyLimiter::Drawn ReplyLimiter::drawnBy(Shares shares, double now) {
    Drawn drawn;
    const auto draw = [&](Allowance& allowance) {
        refill(allowance.bucket, now, allowance.rate, allowance.burst);
        drawn.allowances[drawn.count++] = &allowance;
    };
    // A scan answer spends only a scan allowance: a stranger draws on the newcomers' one, another
    // untrusted address on the asked-again one, and a trusted address on none. Other replies may
    // draw on both the stranger and the untrusted allowances, hence Drawn holds at most two.
    if (shares.scanAnswer) {
        if (shares.stranger) {
            draw(newcomerScans_);
        } else if (shares.untrusted) {
            draw(askedAgain_);
        }
        return drawn;
    }
    if (shares.stranger) {
        draw(strangers_);
    }
    if (shares.untrusted) {
        draw(untrusted_);
    }
    return drawn;
}

bool ReplyLimiter::holds(const Drawn& drawn, double cost) {
    // With nothing drawn the range is empty, so all_of holds.
    return std::all_of(
        drawn.allowances.begin(), drawn.allowances.begin() + drawn.count,
        [&](const Allowance* allowance) { return allowance->bucket.tokens >= cost; });
}

void ReplyLimiter::take(const Drawn& drawn, double cost) {
    for (std::size_t i = 0; i < drawn.count; ++i) {
        drawn.allowances[i]->bucket.tokens -= cost;
    }
}

bool ReplyLimiter::allow(const state::Recipient& recipient, double now, Shares shares) {
    std::lock_guard lock(mutex_);
    refill(total_, now, limits_.totalRate, limits_.totalBurst);
    // With the default 60 kept back, a reply other than a scan answer needs at least 61 total
    // tokens, while a scan answer needs 1.
    const double keptBelow = shares.scanAnswer ? 0 : limits_.totalKeptForScans;
    if (total_.tokens < 1 + keptBelow) {
        return false;
    }
    // An address is tracked from its first reply: one refused takes no place in the table.
    auto found = buckets_.find(recipient.address());
    // An unknown address is weighed against a full bucket dated now, so its refill adds nothing.
    // It is stored only once every check has passed.
    Bucket fresh{limits_.perAddressBurst, now};
    Bucket& bucket = found != buckets_.end() ? found->second : fresh;
    refill(bucket, now, limits_.perAddressRate, limits_.perAddressBurst);
    const double cost = static_cast<double>(shares.bytes);
    const Drawn drawn = drawnBy(shares, now);
    if (bucket.tokens < 1 || !holds(drawn, cost)) {
        return false;
    }
    if (found == buckets_.end()) {
        // The limit counts as at least 1. forgetOne() runs only for a new address, so it cannot
        // erase the entry that found points to.
        if (buckets_.size() >= std::max<std::size_t>(limits_.trackedAddresses, 1)) {
            forgetOne(now);
        }
        found = buckets_.emplace(recipient.address(), fresh).first;
    }
    found->second.tokens -= 1;
    total_.tokens -= 1;
    take(drawn, cost);
    return true;
}

bool ReplyLimiter::allowShares(Shares shares, double now) {
    // Datagrams that are not replies spend only byte allowances, never the total or a per-address
    // bucket.
    std::lock_guard lock(mutex_);
    const double cost = static_cast<double>(shares.bytes);
    const Drawn drawn = drawnBy(shares, now);
    if (!holds(drawn, cost)) {
        return false;
    }
    take(drawn, cost);
    return true;
}

std::size_t ReplyLimiter::trackedAddressCount() const {
    std::lock_guard lock(mutex_);
    return buckets_.size();
}

}  // namespace tolvane::remote
