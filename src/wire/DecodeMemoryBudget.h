#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tolvane::wire {

// The memory that payload decodes may hold at once: without it, each concurrent decode of a
// small hostile payload adds its own worst case. A decode claims its worst case before it starts
// and gives it back when it ends, keeping what its records hold until they are dropped; one that
// finds too little left waits for room, for a limited time, and is refused after that, unless
// its caller claimed the memory before it began (tryClaim), as a decode queue handing out turns
// does. Thread-safe.
class DecodeMemoryBudget {
  public:
    explicit DecodeMemoryBudget(std::size_t capacity) : capacity_(capacity) {}
    // A budget its claims keep alive, so that what a decode returns may outlive its owner's
    // other parts; `released` is called after memory comes back, on the releasing thread and
    // without the budget's lock held.
    static std::shared_ptr<DecodeMemoryBudget> makeShared(std::size_t capacity,
                                                          std::function<void()> released = {});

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
        Claim(DecodeMemoryBudget* budget, std::size_t bytes)
            : budget_(budget), bytes_(bytes), owner_(budget->self_.lock()) {}
        DecodeMemoryBudget* budget_;
        std::size_t bytes_;
        std::shared_ptr<DecodeMemoryBudget> owner_;  // none for a budget not made shared
    };

    // Claims `bytes`, waiting up to `wait` for room. A claim beyond the whole capacity is cut to
    // the capacity, so the largest decode can still run on its own. None when the room did not
    // come in time.
    std::optional<Claim> claim(std::size_t bytes, std::chrono::milliseconds wait);
    // The same without waiting: none when the room is not there now.
    std::optional<Claim> tryClaim(std::size_t bytes);

    std::size_t capacity() const { return capacity_; }
    std::size_t claimed() const;

  private:
    void release(std::size_t bytes);

    const std::size_t capacity_;
    std::weak_ptr<DecodeMemoryBudget> self_;
    std::function<void()> memoryBack_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::size_t claimed_ = 0;
};

}  // namespace tolvane::wire
