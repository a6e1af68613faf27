#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace tolvane::remote {

// The memory that request bodies may take while they arrive, on all connections of the
// listeners that share it: each connection's body is capped on its own, but without a bound on
// all of them together a few hosts sending large bodies slowly would make the player hold
// gigabytes. One client address may take at most `perAddress` of it, so that one host cannot
// take it all. Every member may be called from any thread.
class BodyMemory {
  public:
    BodyMemory(std::size_t total, std::size_t perAddress)
        : total_(total), perAddress_(perAddress) {}
    BodyMemory(const BodyMemory&) = delete;
    BodyMemory& operator=(const BodyMemory&) = delete;

    // The room held by one body, given back when it goes (or at release()). The memory it was
    // taken from must outlive it.
    class Claim {
      public:
        Claim() = default;
        ~Claim() { release(); }
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&& other) noexcept;

        // Takes `bytes` more; false, taking nothing, when they do not fit the whole or the
        // address's share.
        bool grow(std::size_t bytes);
        // Gives back all the room held.
        void release();
        std::size_t bytes() const { return bytes_; }

      private:
        friend class BodyMemory;
        Claim(BodyMemory& memory, std::string address)
            : memory_(&memory), address_(std::move(address)) {}

        BodyMemory* memory_ = nullptr;
        std::string address_;
        std::size_t bytes_ = 0;
    };

    // A claim of no bytes yet for a body from `address`.
    Claim claim(std::string address) { return Claim(*this, std::move(address)); }

    // Bytes held by all claims together.
    std::size_t taken() const;

  private:
    bool take(const std::string& address, std::size_t bytes);
    void giveBack(const std::string& address, std::size_t bytes);

    const std::size_t total_;
    const std::size_t perAddress_;
    mutable std::mutex mutex_;
    std::size_t taken_ = 0;
    std::map<std::string, std::size_t> byAddress_;
};

}  // namespace tolvane::remote
