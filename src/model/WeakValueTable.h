#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <unordered_map>

namespace tolvane::model {

// A table that finds values again for as long as somebody else keeps them alive; it never
// keeps a value alive itself. Entries whose value is gone are pruned whenever the table is
// full (size reached its capacity), so a long show that keeps opening new live inputs does not
// grow the table without bound.
template <class Key, class T, class Hash = std::hash<Key>>
class WeakValueTable {
  public:
    // The live value stored under the key, or null.
    std::shared_ptr<T> find(const Key& key) const {
        auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : it->second.lock();
    }

    void store(const Key& key, const std::shared_ptr<T>& value) {
        if (entries_.size() >= capacity_ && !entries_.contains(key)) {
            prune();
            if (entries_.size() >= capacity_) {
                capacity_ *= 2;
            }
        }
        entries_[key] = value;
    }

    void prune() {
        std::erase_if(entries_, [](const auto& e) { return e.second.expired(); });
    }

    std::size_t size() const { return entries_.size(); }
    std::size_t capacity() const { return capacity_; }

  private:
    std::unordered_map<Key, std::weak_ptr<T>, Hash> entries_;
    std::size_t capacity_ = 4;
};

}  // namespace tolvane::model
