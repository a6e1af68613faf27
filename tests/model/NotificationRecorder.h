/*
 * Test helper that subscribes to named notifications on the default NotificationCenter and keeps
 * each delivery as a name and sender pair. Queries then filter those pairs by sender or count one
 * name from one sender.
 */
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/NotificationCenter.h"

namespace tolvane::model::testing {

// Records every post of the given names, from any sender, in delivery order.
class NotificationRecorder {
  public:
    using Entry = std::pair<std::string, const void*>;

    explicit NotificationRecorder(std::initializer_list<std::string_view> names) {
        for (std::string_view name : names) {
            // The handler captures this, so the recorder must stay at one address while the
            // observers held in tokens_ are alive.
            tokens_.push_back(base::NotificationCenter::defaultCenter().observe(
                std::string(name), nullptr, nullptr,
                [this](const base::Notification& n) { entries_.emplace_back(n.name, n.object); }));
        }
    }

    const std::vector<Entry>& entries() const { return entries_; }
    void clear() { entries_.clear(); }

    // The names posted by one sender, in order.
    std::vector<std::string> namesFrom(const void* sender) const {
        std::vector<std::string> names;
        for (const auto& [name, object] : entries_) {
            if (object == sender) {
                names.push_back(name);
            }
        }
        return names;
    }

    // Counts entries that match both name and sender; returns 0 when none match.
    std::size_t count(std::string_view name, const void* sender) const {
        std::size_t n = 0;
        for (const auto& [posted, object] : entries_) {
            n += (posted == name && object == sender) ? 1 : 0;
        }
        return n;
    }

  private:
    std::vector<base::ScopedObserver> tokens_;
    std::vector<Entry> entries_;
};

}  // namespace tolvane::model::testing
