#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "state/Recipient.h"

namespace tolvane::remote {

// Paces the replies the node sends to the senders of messages, so that a flood of small
// requests, or requests with a forged sender, cannot turn the player into a source of a flood of
// announcements. Token buckets: one per sender address (all its ports together) and one over
// every address. Any thread: the main thread and the late-answer thread draw on the same
// buckets. A time earlier than one a bucket has seen refills nothing, so a caller may read its
// clock before the call.
class ReplyLimiter {
  public:
    struct Limits {
        // Replies a second to one address, and the burst allowed after a quiet spell. A
        // controller whose faders send a hundred states a second still gets every reply.
        double perAddressRate = 120;
        double perAddressBurst = 120;
        // Replies a second to all addresses together: ten controllers at full rate.
        double totalRate = 600;
        double totalBurst = 600;
        // Addresses tracked at once; an address whose bucket is full again is forgotten first.
        std::size_t trackedAddresses = 256;
        // Bytes a second, and the burst, for everything sent to addresses not heard from
        // lately: a forged source costs its flooder about 30 bytes, and each answer is a whole
        // announcement. The burst answers a dozen controllers that start at once; under a
        // flood the strangers together get no more than this, whatever they send.
        double strangerBytesRate = 2048;
        double strangerBytesBurst = 16384;
        // Bytes a second, and the burst, for everything sent to addresses the player has no
        // reason to trust, replies and periodic announcements alike: forged sources that keep
        // renewing look like controllers that keep sending, and together they get no more than
        // this, however many they are. The rate leaves room for dozens of controllers that
        // only listen; the burst holds one address's whole burst of replies.
        double untrustedBytesRate = 48 * 1024;
        double untrustedBytesBurst = 160 * 1024;
    };

    // The shared byte allowances a datagram of `bytes` draws on: that of the addresses not
    // heard from lately, and that of the addresses the player does not trust.
    struct Shares {
        std::size_t bytes = 0;
        bool stranger = false;
        bool untrusted = false;
    };

    ReplyLimiter() : ReplyLimiter(Limits{}) {}
    explicit ReplyLimiter(Limits limits);

    // True when a reply to `recipient` may go out at `now` (seconds), within its address's
    // limit, the total and the `shares` it draws on; only then is it counted, in all of them:
    // a reply one limit withholds spends none of the others.
    bool allow(const state::Recipient& recipient, double now, Shares shares);
    bool allow(const state::Recipient& recipient, double now) {
        return allow(recipient, now, Shares{});
    }

    // True when a datagram that is not a reply may go out at `now` within the `shares` it
    // draws on; only then is it counted, in all of them.
    bool allowShares(Shares shares, double now);
    // allowShares() of `bytes` for addresses not heard from lately; and for those not trusted.
    bool allowStranger(std::size_t bytes, double now) {
        return allowShares({.bytes = bytes, .stranger = true}, now);
    }
    bool allowUntrusted(std::size_t bytes, double now) {
        return allowShares({.bytes = bytes, .untrusted = true}, now);
    }

    std::size_t trackedAddressCount() const;

  private:
    struct Bucket {
        double tokens;
        double updated;
    };
    static void refill(Bucket& bucket, double now, double rate, double burst);
    // Refills the shared buckets `shares` draws on; whether each holds its bytes.
    bool sharesHold(Shares shares, double now);
    void takeShares(Shares shares);
    void forgetIdle(double now);

    const Limits limits_;
    mutable std::mutex mutex_;
    Bucket total_;
    Bucket strangers_;
    Bucket untrusted_;
    std::map<std::array<std::uint8_t, 4>, Bucket> buckets_;
};

}  // namespace tolvane::remote
