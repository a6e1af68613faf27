#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "state/Recipient.h"

namespace tolvane::remote {

// The controllers that receive the player's announcements, each with the time (seconds) at
// which its subscription runs out, in the order they subscribed. Holds at most `capacity`
// entries, and at most `perAddress` of them from one address (its source ports), so that one
// host cannot take every place.
//
// A flood of subscriptions from forged addresses, each sent once, must not keep a controller
// out: an entry is settled once its subscriber has shown that it keeps sending (it renewed, or
// its address was heard from lately when it came), and a settled newcomer takes the place of
// the oldest unsettled entry when the table is full. A newcomer nobody has heard from gets a
// free place only. A settled entry keeps its place for as long as it renews.
//
// Forged sources can renew as well as a controller, so a full table of settled entries cannot
// tell them apart. A trusted subscriber (one the player has reason to believe is a controller:
// its states were applied, or it reached the player over HTTP) does not rely on that: it takes
// the place of the oldest entry that is not trusted, unsettled ones first, also within the
// share of its own address. It stays trusted for as long as it renews, and for a minute after
// its subscription ran out: a controller that paused comes back trusted. Main thread only.
class SubscriberTable {
  public:
    static constexpr double kSubscriptionSeconds = 5.0;
    static constexpr double kTrustKeptSeconds = 60.0;

    enum class AddResult { added, renewed, refused, refusedForAddress };

    explicit SubscriberTable(std::size_t capacity, std::size_t perAddress = SIZE_MAX)
        : capacity_(capacity), perAddress_(perAddress) {}

    // Sets the entry of `recipient` to expire at now + 5 s, and trusts it from now on when
    // `trusted`. A new recipient is refused for its address when that address already holds
    // `perAddress` entries; when the table is full it is refused unless `known` (its address
    // was heard from lately) and an unsettled entry is there to make way for it. A trusted
    // recipient is refused only when every entry in its way is trusted too; trust kept for it
    // stays when it is refused.
    AddResult add(const state::Recipient& recipient, double now, bool known = true,
                  bool trusted = false);

    // Removes the entries whose expiry lies before `now` (one that expires exactly now stays);
    // returns how many were removed. Trust that lapsed a minute ago is forgotten.
    std::size_t expire(double now);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::size_t capacity() const { return capacity_; }
    std::vector<state::Recipient> recipients() const;
    // False for an entry whose subscriber has not yet come back, and for no entry at all.
    bool isSettled(const state::Recipient& recipient) const;
    bool isTrusted(const state::Recipient& recipient) const;
    // Whether a trusted entry, or trust kept after an entry ran out, has this address, whatever
    // its port.
    bool isTrustedAddress(const std::array<std::uint8_t, 4>& address) const;
    // The recipients of the trusted entries and of the trust kept after them; the generation
    // counts up whenever they change.
    std::vector<state::Recipient> trustedRecipients() const;
    std::uint64_t trustGeneration() const { return trustGeneration_; }

  private:
    std::size_t capacity_;
    std::size_t perAddress_;
    struct Entry {
        state::Recipient recipient;
        double until;
        bool settled;
        bool trusted;
    };
    using Iterator = std::vector<Entry>::iterator;
    // add() once kept trust is counted in `trusted`.
    AddResult place(const state::Recipient& recipient, double now, bool known, bool trusted);
    // The entry a newcomer would push out, among those `inWay` says; end() when none.
    template <class InWay>
    Iterator makingWayFor(bool known, bool trusted, InWay inWay);

    // Trust kept after a trusted entry ran out, until `until`; taken back when it subscribes
    // again. Oldest first, at most `capacity_`.
    struct KeptTrust {
        state::Recipient recipient;
        double until;
    };

    std::vector<Entry> entries_;
    std::vector<KeptTrust> keptTrust_;
    std::uint64_t trustGeneration_ = 0;
};

}  // namespace tolvane::remote
