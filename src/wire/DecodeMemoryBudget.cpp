/*
 * Keeps a byte count of what decodes hold and blocks or refuses requests that would push it past
 * the capacity. claim waits on the condition variable until the free room covers the request,
 * tryClaim checks only once, and each Claim gives its bytes back through release when it is
 * destroyed or shrunk. release lowers the count under the lock, then wakes all waiters and runs
 * the optional callback with the lock released.
 */
#include "wire/DecodeMemoryBudget.h"

#include <algorithm>

#include "wire/DecodeLimits.h"

namespace tolvane::wire {

std::shared_ptr<DecodeMemoryBudget> DecodeMemoryBudget::makeShared(std::size_t capacity,
                                                                   std::function<void()> released) {
    auto budget = std::make_shared<DecodeMemoryBudget>(capacity);
    // Set before any claim exists, so each Claim made from this budget locks it into its owner_
    // and keeps it alive.
    budget->self_ = budget;
    budget->memoryBack_ = std::move(released);
    return budget;
}

DecodeMemoryBudget& DecodeMemoryBudget::shared() {
    static DecodeMemoryBudget budget(kSharedDecodeMemory);
    return budget;
}

DecodeMemoryBudget::Claim::Claim(Claim&& other) noexcept
    : budget_(other.budget_), bytes_(other.bytes_), owner_(std::move(other.owner_)) {
    // Without this the moved-from claim's destructor would release the same bytes a second time.
    other.budget_ = nullptr;
}

DecodeMemoryBudget::Claim::~Claim() {
    if (budget_) {
        budget_->release(bytes_);
    }
}

void DecodeMemoryBudget::Claim::shrinkTo(std::size_t bytes) {
    // A larger target is ignored. For example, a claim of 1000 shrunk to 300 releases 700 and
    // keeps 300.
    if (budget_ && bytes < bytes_) {
        budget_->release(bytes_ - bytes);
        bytes_ = bytes;
    }
}

std::optional<DecodeMemoryBudget::Claim> DecodeMemoryBudget::claim(std::size_t bytes,
                                                                   std::chrono::milliseconds wait) {
    // Without the cut, a request above the capacity could never fit and would always time out.
    bytes = std::min(bytes, capacity_);
    std::unique_lock lock(mutex_);
    const bool room = released_.wait_for(lock, wait, [&] { return capacity_ - claimed_ >= bytes; });
    if (!room) {
        return std::nullopt;
    }
    claimed_ += bytes;
    return Claim(this, bytes);
}

std::optional<DecodeMemoryBudget::Claim> DecodeMemoryBudget::tryClaim(std::size_t bytes) {
    bytes = std::min(bytes, capacity_);
    std::lock_guard lock(mutex_);
    if (capacity_ - claimed_ < bytes) {
        return std::nullopt;
    }
    claimed_ += bytes;
    return Claim(this, bytes);
}

std::size_t DecodeMemoryBudget::claimed() const {
    std::lock_guard lock(mutex_);
    return claimed_;
}

void DecodeMemoryBudget::release(std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        claimed_ -= bytes;
    }
    // All waiters are woken because the freed bytes may cover several smaller claims at once.
    released_.notify_all();
    if (memoryBack_) {
        memoryBack_();
    }
}

}  // namespace tolvane::wire
