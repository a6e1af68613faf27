#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tolvane::media {

// Finds an object again for as long as somebody else still holds it. Entries whose object is
// gone stay until the table fills up; then they are purged before a new key is stored.
// Thread-safe: every operation is one short section under the cache's own lock.
template <class Key, class Value, class Hash = std::hash<Key>>
class WeakCache {
  public:
    static constexpr std::size_t kInitialCapacity = 16;

    std::shared_ptr<Value> object(const Key& key) const {
        std::lock_guard lock(mutex_);
        const auto it = content_.find(key);
        return it == content_.end() ? nullptr : it->second.lock();
    }

    void setObject(const std::shared_ptr<Value>& object, const Key& key) {
        std::lock_guard lock(mutex_);
        if (content_.size() >= capacity_ && content_.find(key) == content_.end()) {
            purgeDeadEntries();
            // Live entries fill the table: it grows, as a dictionary would.
            while (content_.size() >= capacity_) {
                capacity_ *= 2;
            }
        }
        content_[key] = object;
    }

    void removeAll(bool keepingCapacity) {
        std::lock_guard lock(mutex_);
        content_.clear();
        if (!keepingCapacity) {
            capacity_ = kInitialCapacity;
        }
    }

    // Entries held, dead ones included.
    std::size_t entryCount() const {
        std::lock_guard lock(mutex_);
        return content_.size();
    }

  private:
    void purgeDeadEntries() {
        std::vector<Key> dead;
        for (const auto& [key, value] : content_) {
            if (value.expired()) {
                dead.push_back(key);
            }
        }
        for (const Key& key : dead) {
            content_.erase(key);
        }
    }

    mutable std::mutex mutex_;
    std::unordered_map<Key, std::weak_ptr<Value>, Hash> content_;
    std::size_t capacity_ = kInitialCapacity;
};

}  // namespace tolvane::media
