#include "remote/SubscriberTable.h"

#include <algorithm>

namespace tolvane::remote {

SubscriberTable::AddResult SubscriberTable::add(const state::Recipient& recipient, double now) {
    const double expiry = now + kSubscriptionSeconds;
    std::size_t sameAddress = 0;
    for (auto& [subscriber, until] : entries_) {
        if (subscriber == recipient) {
            until = expiry;
            return AddResult::renewed;
        }
        sameAddress += subscriber.address() == recipient.address() ? 1 : 0;
    }
    if (entries_.size() >= capacity_) {
        return AddResult::refused;
    }
    if (sameAddress >= perAddress_) {
        return AddResult::refusedForAddress;
    }
    entries_.emplace_back(recipient, expiry);
    return AddResult::added;
}

std::size_t SubscriberTable::expire(double now) {
    return std::erase_if(entries_, [now](const auto& entry) { return entry.second < now; });
}

std::vector<state::Recipient> SubscriberTable::recipients() const {
    std::vector<state::Recipient> list;
    list.reserve(entries_.size());
    for (const auto& entry : entries_) {
        list.push_back(entry.first);
    }
    return list;
}

}  // namespace tolvane::remote
