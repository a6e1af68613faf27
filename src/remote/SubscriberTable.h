#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "state/Recipient.h"

namespace tolvane::remote {

// The controllers that receive the player's announcements, each with the time (seconds) at
// which its subscription runs out, in the order they subscribed. Holds at most `capacity`
// entries, and at most `perAddress` of them from one address (its source ports), so that one
// host cannot take every place. Main thread only.
class SubscriberTable {
  public:
    static constexpr double kSubscriptionSeconds = 5.0;

    enum class AddResult { added, renewed, refused, refusedForAddress };

    explicit SubscriberTable(std::size_t capacity, std::size_t perAddress = SIZE_MAX)
        : capacity_(capacity), perAddress_(perAddress) {}

    // Sets the entry of `recipient` to expire at now + 5 s. A new recipient is refused when the
    // table is full, or for its address when that address already holds `perAddress` entries.
    AddResult add(const state::Recipient& recipient, double now);

    // Removes the entries whose expiry lies before `now` (one that expires exactly now stays);
    // returns how many were removed.
    std::size_t expire(double now);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::size_t capacity() const { return capacity_; }
    std::vector<state::Recipient> recipients() const;

  private:
    std::size_t capacity_;
    std::size_t perAddress_;
    std::vector<std::pair<state::Recipient, double>> entries_;
};

}  // namespace tolvane::remote
