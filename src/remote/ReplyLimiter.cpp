/*
 * Token buckets decide whether a reply may go out. allow charges one token to a per-address bucket
 * and one to a shared total, while allowStranger and allowUntrusted charge a reply's byte size to
 * their own shared buckets. A bucket refills lazily whenever it is read, at its rate per unit of
 * `now`, up to its burst. Per-address buckets live in a table bounded by trackedAddresses; when
 * the table is full, buckets refilled to their burst are dropped, since a fresh bucket would start
 * the same.
 */
#include "remote/ReplyLimiter.h"

#include <algorithm>

namespace tolvane::remote {

ReplyLimiter::ReplyLimiter(Limits limits)
    : limits_(limits),
      total_{limits.totalBurst, -1},
      strangers_{limits.strangerBytesBurst, -1},
      untrusted_{limits.untrustedBytesBurst, -1} {}

void ReplyLimiter::refill(Bucket& bucket, double now, double rate, double burst) {
    // An updated of -1 marks a bucket never read. Its first read only stamps the time, and it
    // starts full at its burst.
    if (bucket.updated < 0) {
        bucket.updated = now;
    }
    // A `now` earlier than the last update leaves the tokens unchanged. For example, with rate 2
    // and burst 10, 3 tokens read 4 units later become min(10, 11) = 10.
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

bool ReplyLimiter::allow(const state::Recipient& recipient, double now) {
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
    // Both buckets are checked before either is charged, so a refusal costs nothing.
    if (bucket.tokens < 1 || total_.tokens < 1) {
        return false;
    }
    bucket.tokens -= 1;
    total_.tokens -= 1;
    return true;
}

bool ReplyLimiter::takeBytes(Bucket& bucket, std::size_t bytes, double now, double rate,
                             double burst) {
    refill(bucket, now, rate, burst);
    const double cost = static_cast<double>(bytes);
    // Tokens never exceed the burst, so a reply larger than the burst never passes.
    if (bucket.tokens < cost) {
        return false;
    }
    bucket.tokens -= cost;
    return true;
}

bool ReplyLimiter::allowStranger(std::size_t bytes, double now) {
    return takeBytes(strangers_, bytes, now, limits_.strangerBytesRate, limits_.strangerBytesBurst);
}

bool ReplyLimiter::allowUntrusted(std::size_t bytes, double now) {
    return takeBytes(untrusted_, bytes, now, limits_.untrustedBytesRate,
                     limits_.untrustedBytesBurst);
}

}  // namespace tolvane::remote
