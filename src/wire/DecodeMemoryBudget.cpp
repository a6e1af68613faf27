#include "wire/DecodeMemoryBudget.h"

#include <algorithm>

#include "wire/DecodeLimits.h"

namespace tolvane::wire {

DecodeMemoryBudget& DecodeMemoryBudget::shared() {
    static DecodeMemoryBudget budget(kSharedDecodeMemory);
    return budget;
}

DecodeMemoryBudget::Claim::Claim(Claim&& other) noexcept
    : budget_(other.budget_), bytes_(other.bytes_) {
    other.budget_ = nullptr;
}

DecodeMemoryBudget::Claim::~Claim() {
    if (budget_) {
        budget_->release(bytes_);
    }
}

void DecodeMemoryBudget::Claim::shrinkTo(std::size_t bytes) {
    if (budget_ && bytes < bytes_) {
        budget_->release(bytes_ - bytes);
        bytes_ = bytes;
    }
}

std::optional<DecodeMemoryBudget::Claim> DecodeMemoryBudget::claim(std::size_t bytes,
                                                                   std::chrono::milliseconds wait) {
    bytes = std::min(bytes, capacity_);
    std::unique_lock lock(mutex_);
    const bool room = released_.wait_for(lock, wait, [&] { return capacity_ - claimed_ >= bytes; });
    if (!room) {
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
    released_.notify_all();
}

}  // namespace tolvane::wire
