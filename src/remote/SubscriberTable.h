#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "state/Recipient.h"

namespace tolvane::remote {

// The controllers that receive the player's announcements, each with the time (seconds) at
// which its subscription runs out, in the order they subscribed. Holds at most `capacity`
// entries. Main thread only.
class SubscriberTable {
  public:
    static constexpr double kSubscriptionSeconds = 5.0;

    enum class AddResult { added, renewed, refused };

    explicit SubscriberTable(std::size_t capacity) : capacity_(capacity) {}

    // Sets the entry of `recipient` to expire at now + 5 s; refused only for a new recipient
    // when the table is full.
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
    std::vector<std::pair<state::Recipient, double>> entries_;
};

}  // namespace tolvane::remote
