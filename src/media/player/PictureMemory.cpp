/*
 * Turns the set of outputs now playing video into memory limits: how many idle picture blocks and
 * bytes the shared pool may keep, and how many decoded pictures a queue may hold. The planner
 * keeps one PlayingOutput per output key under a mutex. Whenever that set changes, it recomputes
 * the plan and pushes the pool limits at once.
 */
#include "media/player/PictureMemory.h"

#include <algorithm>

#include "media/player/PictureBufferPool.h"

namespace tolvane::media {

PictureMemory PictureMemory::forOutputs(const std::vector<PlayingOutput>& outputs) {
    PictureMemory plan;
    std::size_t largest = 0;
    for (const PlayingOutput& o : outputs) {
        // Outputs without video or without a size add nothing; when none are left, the queue
        // length is kMostQueued.
        if (!o.playsVideo || o.width <= 0 || o.height <= 0) {
            continue;
        }
        const std::size_t picture =
            static_cast<std::size_t>(o.width) * static_cast<std::size_t>(o.height) * kBytesPerPixel;
        plan.poolIdleBytes += kIdlePictures * picture;
        plan.poolIdlePictures += kIdlePictures;
        largest = std::max(largest, picture);
    }
    // The queue holds kQueueBytes worth of the largest output's pictures, clamped between
    // kFewestQueued and kMostQueued.
    plan.queuedPictures =
        largest == 0 ? kMostQueued : std::clamp(kQueueBytes / largest, kFewestQueued, kMostQueued);
    return plan;
}

int PictureMemory::decoderThreads(int width, int height, unsigned hardwareThreads) {
    const long pixels = static_cast<long>(std::max(width, 0)) * std::max(height, 0);
    const int wanted = pixels <= kFullHdPixels ? kFullHdDecoderThreads : kMostDecoderThreads;
    // Hardware threads are capped at 64 before the cast, and at least one thread is used even when
    // the count is 0.
    return std::clamp(static_cast<int>(std::min(hardwareThreads, 64u)), 1, wanted);
}

PictureMemoryPlanner& PictureMemoryPlanner::shared() {
    // Never destroyed: outputs may go in other objects' destructors at exit.
    static auto* planner = new PictureMemoryPlanner;
    return *planner;
}

void PictureMemoryPlanner::setOutput(const void* output, const PlayingOutput& playing) {
    std::lock_guard lock(mutex_);
    auto [it, added] = outputs_.try_emplace(output, playing);
    // An unchanged output returns early, which spares a pool trim.
    if (!added && it->second == playing) {
        return;
    }
    it->second = playing;
    apply();
}

void PictureMemoryPlanner::removeOutput(const void* output) {
    std::lock_guard lock(mutex_);
    if (outputs_.erase(output) > 0) {
        apply();
    }
}

PictureMemory PictureMemoryPlanner::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void PictureMemoryPlanner::apply() {
    std::vector<PlayingOutput> all;
    for (const auto& [_, o] : outputs_) {
        all.push_back(o);
    }
    current_ = PictureMemory::forOutputs(all);
    // Lowering the limits frees the oldest idle blocks right away, inside the planner's lock.
    PictureBufferPool::shared().setMaxIdle(current_.poolIdleBytes, current_.poolIdlePictures);
}

}  // namespace tolvane::media
