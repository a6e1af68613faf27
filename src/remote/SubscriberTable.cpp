/*
 * Keeps the subscriber list in subscription order. add() folds any trust kept for a returning
 * recipient into place(). place() either renews a matching entry or, when the table or the
 * sender's address share is full, asks makingWayFor() for the one entry to push out before it
 * appends. expire() drops lapsed entries and moves the trusted ones into keptTrust_, which
 * isTrustedAddress() and trustedRecipients() read alongside the live trusted entries.
 * trustGeneration_ counts up as that combined trusted set changes, so readers can compare
 * generations instead of lists.
 */
#include "remote/SubscriberTable.h"

#include <algorithm>

namespace tolvane::remote {

template <class InWay>
SubscriberTable::Iterator SubscriberTable::makingWayFor(bool known, bool trusted, InWay inWay) {
    // Entries are appended as they subscribe, so the first match from the front is the oldest.
    const auto oldest = [&](auto&& pushedOut) {
        return std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry& entry) { return inWay(entry) && pushedOut(entry); });
    };
    if (!known && !trusted) {
        return entries_.end();
    }
    // Trusted entries are always settled, because place() sets settled from known || trusted and a
    // trust upgrade renews, so this search never picks a trusted entry.
    const auto unsettled = oldest([](const Entry& entry) { return !entry.settled; });
    // A settled, untrusted newcomer may only displace unsettled entries; end() here means it is
    // refused.
    if (unsettled != entries_.end() || !trusted) {
        return unsettled;
    }
    // Example: a full table of A (settled), B (trusted) and C (settled) holds no unsettled entry,
    // so a trusted newcomer pushes out A, the oldest untrusted one.
    return oldest([](const Entry& entry) { return !entry.trusted; });
}

SubscriberTable::AddResult SubscriberTable::add(const state::Recipient& recipient, double now,
                                                bool known, bool trusted) {
    const auto kept =
        std::find_if(keptTrust_.begin(), keptTrust_.end(),
                     [&](const KeptTrust& trust) { return trust.recipient == recipient; });
    const bool hadTrust = kept != keptTrust_.end();
    // Kept trust counts as trust for placing, so a returning controller can push out untrusted
    // entries.
    const auto result = place(recipient, now, known, trusted || hadTrust);
    // A controller that came back to a table without room for it is still the one the player
    // served: its trust waits for its next try, and the decoders go on serving its address.
    if (hadTrust && (result == AddResult::added || result == AddResult::renewed)) {
        keptTrust_.erase(kept);
    }
    return result;
}

SubscriberTable::AddResult SubscriberTable::place(const state::Recipient& recipient, double now,
                                                  bool known, bool trusted) {
    const double expiry = now + kSubscriptionSeconds;
    std::size_t sameAddress = 0;
    for (auto& entry : entries_) {
        if (entry.recipient == recipient) {
            entry.until = expiry;
            // A renewal shows the subscriber keeps sending, and that is what settles an entry.
            entry.settled = true;
            if (trusted && !entry.trusted) {
                entry.trusted = true;
                ++trustGeneration_;
            }
            return AddResult::renewed;
        }
        // The count is only used when no match is found, since a renewal returns before it.
        sameAddress += entry.recipient.address() == recipient.address() ? 1 : 0;
    }
    auto makingWay = entries_.end();
    if (entries_.size() >= capacity_) {
        makingWay = makingWayFor(known, trusted, [](const Entry&) { return true; });
        if (makingWay == entries_.end()) {
            return AddResult::refused;
        }
    }
    // When both limits bind, this search replaces the table-wide one; the entry pushed out has the
    // same address, so the table still does not grow.
    if (sameAddress >= perAddress_) {
        // Only an entry of its own address makes room within its address's share.
        makingWay = trusted
                        ? makingWayFor(false, true,
                                       [&](const Entry& entry) {
                                           return entry.recipient.address() == recipient.address();
                                       })
                        : entries_.end();
        if (makingWay == entries_.end()) {
            return AddResult::refusedForAddress;
        }
    }
    if (makingWay != entries_.end()) {
        entries_.erase(makingWay);
    }
    // A newcomer starts settled when its address was heard from or when it is trusted.
    entries_.push_back({recipient, expiry, known || trusted, trusted});
    trustGeneration_ += trusted ? 1 : 0;
    return AddResult::added;
}

std::size_t SubscriberTable::expire(double now) {
    const auto removed = std::erase_if(entries_, [&](const Entry& entry) {
        // Expiry is strictly before now: an entry expiring at 12.0 survives expire(12.0) and is
        // removed by expire(12.1).
        const bool gone = entry.until < now;
        if (gone && entry.trusted) {
            // Trust lasts 60 s past the subscription's own expiry, not 60 s past now.
            keptTrust_.push_back({entry.recipient, entry.until + kTrustKeptSeconds});
        }
        return gone;
    });
    // Kept trust is appended sweep by sweep, so dropping from the front drops what has been kept
    // longest.
    if (keptTrust_.size() > capacity_) {
        keptTrust_.erase(keptTrust_.begin(), keptTrust_.end() - std::ptrdiff_t(capacity_));
        ++trustGeneration_;
    }
    trustGeneration_ +=
        std::erase_if(keptTrust_, [&](const KeptTrust& trust) { return trust.until < now; }) > 0;
    return removed;
}

std::vector<state::Recipient> SubscriberTable::recipients() const {
    std::vector<state::Recipient> list;
    list.reserve(entries_.size());
    for (const auto& entry : entries_) {
        list.push_back(entry.recipient);
    }
    return list;
}

bool SubscriberTable::isSettled(const state::Recipient& recipient) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return entry.recipient == recipient && entry.settled;
    });
}

bool SubscriberTable::isTrusted(const state::Recipient& recipient) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return entry.recipient == recipient && entry.trusted;
    });
}

bool SubscriberTable::isTrustedAddress(const std::array<std::uint8_t, 4>& address) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& entry) {
                           return entry.trusted && entry.recipient.address() == address;
                       }) ||
           std::any_of(keptTrust_.begin(), keptTrust_.end(), [&](const KeptTrust& trust) {
               return trust.recipient.address() == address;
           });
}

std::vector<state::Recipient> SubscriberTable::trustedRecipients() const {
    std::vector<state::Recipient> list;
    for (const auto& entry : entries_) {
        if (entry.trusted) {
            list.push_back(entry.recipient);
        }
    }
    for (const auto& trust : keptTrust_) {
        list.push_back(trust.recipient);
    }
    return list;
}

}  // namespace tolvane::remote
