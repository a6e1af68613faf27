/*
 * Claims account for their bytes through take() and giveBack(), which keep the grand total and a
 * per-address map under one mutex. An address leaves the map once its count drops to zero. A move
 * hands over the memory pointer and the byte count, leaving the source holding nothing, so its
 * destructor gives nothing back.
 */
#include "remote/http/BodyMemory.h"

#include <utility>

namespace tolvane::remote {

BodyMemory::Claim::Claim(Claim&& other) noexcept
    : memory_(std::exchange(other.memory_, nullptr)),
      address_(std::move(other.address_)),
      bytes_(std::exchange(other.bytes_, 0)) {}

BodyMemory::Claim& BodyMemory::Claim::operator=(Claim&& other) noexcept {
    if (this != &other) {
        // The target first gives back its own room, or that room would stay taken for good.
        release();
        memory_ = std::exchange(other.memory_, nullptr);
        address_ = std::move(other.address_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

bool BodyMemory::Claim::grow(std::size_t bytes) {
    if (memory_ == nullptr || !memory_->take(address_, bytes)) {
        return false;
    }
    bytes_ += bytes;
    return true;
}

void BodyMemory::Claim::release() {
    if (memory_ != nullptr && bytes_ > 0) {
        memory_->giveBack(address_, bytes_);
    }
    bytes_ = 0;
}

std::size_t BodyMemory::taken() const {
    std::lock_guard lock(mutex_);
    return taken_;
}

bool BodyMemory::take(const std::string& address, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    const auto held = byAddress_.find(address);
    const std::size_t ofAddress = held == byAddress_.end() ? 0 : held->second;
    // Written so that no sum can wrap.
    if (bytes > total_ - taken_ || bytes > perAddress_ - ofAddress) {
        return false;
    }
    // Zero bytes succeed without adding an entry, so no address sits in the map at zero.
    if (bytes > 0) {
        taken_ += bytes;
        byAddress_[address] = ofAddress + bytes;
    }
    return true;
}

void BodyMemory::giveBack(const std::string& address, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    taken_ -= bytes;
    const auto held = byAddress_.find(address);
    // The entry exists: release() calls this only with a positive count, which take() recorded.
    if ((held->second -= bytes) == 0) {
        byAddress_.erase(held);
    }
}

}  // namespace tolvane::remote
