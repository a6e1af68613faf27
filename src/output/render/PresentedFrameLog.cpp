/*
 * Keeps the latest presented frames within a set capacity, plus running counts of presented and
 * dropped pictures. Each method takes the one mutex, so the render thread can write while any
 * thread reads.
 */
#include "output/render/PresentedFrameLog.h"

namespace tolvane::output {

void PresentedFrameLog::setCapacity(std::size_t capacity) {
    std::lock_guard lock(mutex_);
    capacity_ = capacity;
    // Shrinking drops the oldest entries first: five kept and a capacity of 3 leaves the newest
    // three.
    while (entries_.size() > capacity_) {
        entries_.pop_front();
    }
}

void PresentedFrameLog::record(const PresentedFrame& frame) {
    std::lock_guard lock(mutex_);
    // Counted before the capacity check, so the presented count grows even while nothing is kept.
    ++presented_;
    if (capacity_ == 0) {
        return;
    }
    if (entries_.size() == capacity_) {
        entries_.pop_front();
    }
    entries_.push_back(frame);
}

std::vector<PresentedFrame> PresentedFrameLog::entries() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

std::uint64_t PresentedFrameLog::presentedCount() const {
    std::lock_guard lock(mutex_);
    return presented_;
}

void PresentedFrameLog::recordDropped() {
    std::lock_guard lock(mutex_);
    ++dropped_;
}

std::uint64_t PresentedFrameLog::droppedCount() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

}  // namespace tolvane::output
