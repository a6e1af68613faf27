#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

namespace tolvane::remote {

// The addresses of the controllers the player serves: the one list the node writes at the end of
// a batch and its decoders and late answers read. Any thread.
class ServedAddresses {
  public:
    using Address = std::array<std::uint8_t, 4>;

    // Replaces the list; whether it changed.
    bool replace(const std::vector<Address>& served) {
        std::set<Address> next(served.begin(), served.end());
        std::lock_guard lock(mutex_);
        if (next == addresses_) {
            return false;
        }
        addresses_.swap(next);
        return true;
    }

    bool contains(const Address& address) const {
        std::lock_guard lock(mutex_);
        return addresses_.count(address) > 0;
    }

  private:
    mutable std::mutex mutex_;
    std::set<Address> addresses_;
};

}  // namespace tolvane::remote
