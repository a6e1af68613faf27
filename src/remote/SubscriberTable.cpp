#include "remote/SubscriberTable.h"

#include <algorithm>

namespace tolvane::remote {

SubscriberTable::AddResult SubscriberTable::add(const state::Recipient& recipient, double now,
                                                bool known) {
    const double expiry = now + kSubscriptionSeconds;
    std::size_t sameAddress = 0;
    for (auto& entry : entries_) {
        if (entry.recipient == recipient) {
            entry.until = expiry;
            entry.settled = true;
            return AddResult::renewed;
        }
        sameAddress += entry.recipient.address() == recipient.address() ? 1 : 0;
    }
    auto makingWay = entries_.end();
    if (entries_.size() >= capacity_) {
        if (known) {
            makingWay = std::find_if(entries_.begin(), entries_.end(),
                                     [](const Entry& entry) { return !entry.settled; });
        }
        if (makingWay == entries_.end()) {
            return AddResult::refused;
        }
    }
    if (sameAddress >= perAddress_) {
        return AddResult::refusedForAddress;
    }
    if (makingWay != entries_.end()) {
        entries_.erase(makingWay);
    }
    entries_.push_back({recipient, expiry, known});
    return AddResult::added;
}

std::size_t SubscriberTable::expire(double now) {
    return std::erase_if(entries_, [now](const Entry& entry) { return entry.until < now; });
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

}  // namespace tolvane::remote
