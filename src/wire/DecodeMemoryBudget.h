#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

namespace tolvane::wire {

// The memory that payload decodes may hold at once, whatever channel their payloads came by:
// without it, each concurrent decode of a small hostile payload adds its own worst case. A
// decode claims its worst case before it starts and gives it back when it ends; one that finds
// too little left waits for room, for a limited time, and is refused after that. Thread-safe.
class DecodeMemoryBudget {
  public:
    explicit DecodeMemoryBudget(std::size_t capacity) : capacity_(capacity) {}

    // The budget every decode shares unless it is given another.
    static DecodeMemoryBudget& shared();

    // Memory held for one decode until it is destroyed.
    class Claim {
      public:
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&&) = delete;
        Claim(const Claim&) = delete;
        ~Claim();
        std::size_t bytes() const { return bytes_; }
        // Gives back all but `bytes` (when the claim holds more) and keeps that much.
        void shrinkTo(std::size_t bytes);

      private:
        friend class DecodeMemoryBudget;
        Claim(DecodeMemoryBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
        DecodeMemoryBudget* budget_;
        std::size_t bytes_;
    };

    // Claims `bytes`, waiting up to `wait` for room. A claim beyond the whole capacity is cut to
    // the capacity, so the largest decode can still run on its own. None when the room did not
    // come in time.
    std::optional<Claim> claim(std::size_t bytes, std::chrono::milliseconds wait);

    std::size_t capacity() const { return capacity_; }
    std::size_t claimed() const;

  private:
    void release(std::size_t bytes);

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::size_t claimed_ = 0;
};

}  // namespace tolvane::wire
