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
// every address; and byte allowances shared by the senders the player has no reason to trust.
// Any thread: the main thread and the late-answer thread draw on the same buckets. A time
// earlier than one a bucket has seen refills nothing, so a caller may read its clock before the
// call.
//
// What a datagram draws on (defaults; "untrusted": no controller the player serves is at the
// address; "stranger": untrusted and not heard from lately, as every forged source is):
//
//   allowance            bound                     drawn by
//   -------------------  ------------------------  -----------------------------------------
//   per address          120/s, burst 120 replies  every reply to that address
//   total                600/s, burst 600 replies  every reply; other replies leave the last
//                                                  60 of the burst to scan answers
//   tracked addresses    256 buckets               every reply; when full, the address that
//                                                  drew least lately makes room
//   untrusted bytes      48 KiB/s, burst 160 KiB   replies to untrusted addresses but scan
//                                                  answers; announcements to untrusted
//                                                  subscribers
//   stranger bytes       2 KiB/s, burst 16 KiB     of those, the ones to strangers
//   asked-again bytes    16 KiB/s, burst 160 KiB   scan answers to untrusted addresses heard
//                                                  from lately: a controller asking again
//   newcomer scan bytes  4 KiB/s, burst 16 KiB     scan answers to strangers
//
// A scan answer draws on neither of the allowances other replies spend, so no flood of other
// messages leaves a newcomer unanswered; the forged sources of a flood of scans, each asking
// once, spend only the newcomers' allowance, and the controller refused among them finds the
// asked-again one whole when it asks again. All untrusted addresses together get at most the
// three byte allowances, whatever they send.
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
        // Of the total, what replies other than scan answers leave: a flood of states from
        // addresses the player serves, forged or not, still leaves newcomers their answers.
        double totalKeptForScans = 60;
        // Addresses tracked at once. An address whose bucket is full again is forgotten first;
        // then the one whose bucket is fullest, which has drawn least lately.
        std::size_t trackedAddresses = 256;
        // Bytes a second, and the burst, for replies other than scan answers to addresses not
        // heard from lately: a forged source costs its flooder about 30 bytes, and each answer
        // is a whole announcement. Under a flood the strangers together get no more than this,
        // whatever they send.
        double strangerBytesRate = 2048;
        double strangerBytesBurst = 16384;
        // Bytes a second, and the burst, for everything but scan answers sent to addresses the
        // player has no reason to trust, replies and periodic announcements alike: forged
        // sources that keep renewing look like controllers that keep sending, and together
        // they get no more than this, however many they are. The rate leaves room for dozens
        // of controllers that only listen; the burst holds one address's whole burst of
        // replies.
        double untrustedBytesRate = 48 * 1024;
        double untrustedBytesBurst = 160 * 1024;
        // Bytes a second, and the burst, for answers to scans from strangers: a dozen
        // controllers that start at once, and a newcomer a second after that.
        double newcomerScanBytesRate = 4096;
        double newcomerScanBytesBurst = 16384;
        // Bytes a second, and the burst, for answers to scans from untrusted addresses heard
        // from lately: a controller that scans every second until it is answered, beside a
        // dozen others; the burst holds one address's whole burst of replies.
        double askedAgainBytesRate = 16384;
        double askedAgainBytesBurst = 160 * 1024;
    };

    // The shared allowances a datagram of `bytes` draws on, as the table above has them.
    struct Shares {
        std::size_t bytes = 0;
        bool stranger = false;    // to an address not heard from lately
        bool untrusted = false;   // to an address no controller the player serves is at
        bool scanAnswer = false;  // the answer to a scan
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
    struct Allowance {
        Bucket bucket;
        double rate;
        double burst;
    };
    // The byte allowances `shares` draws on, refilled to `now`: none, one or two.
    struct Drawn {
        std::array<Allowance*, 2> allowances{};
        std::size_t count = 0;
    };
    static void refill(Bucket& bucket, double now, double rate, double burst);
    Drawn drawnBy(Shares shares, double now);
    static bool holds(const Drawn& drawn, double cost);
    static void take(const Drawn& drawn, double cost);
    // Makes room for one more address.
    void forgetOne(double now);

    const Limits limits_;
    mutable std::mutex mutex_;
    Bucket total_;
    Allowance strangers_;
    Allowance untrusted_;
    Allowance newcomerScans_;
    Allowance askedAgain_;
    std::map<std::array<std::uint8_t, 4>, Bucket> buckets_;
};

}  // namespace tolvane::remote
