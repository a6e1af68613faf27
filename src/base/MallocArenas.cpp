#include "base/MallocArenas.h"

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tolvane::base {

namespace {

// Long enough for the frees that follow a replaced show (its records, its decoded payload) to
// have happened; trimming walks every arena, so it is not done more often than this either.
constexpr auto kReturnDelay = std::chrono::milliseconds(500);

std::atomic<bool> returnWaiting = false;

}  // namespace

void limitMallocArenas() {
    mallopt(M_ARENA_MAX, kMallocArenas);
    mallopt(M_MMAP_THRESHOLD, kMappedAllocation);
}

void returnFreedMemorySoon() {
    if (returnWaiting.exchange(true)) {
        return;
    }
    std::thread([] {
        std::this_thread::sleep_for(kReturnDelay);
        returnWaiting = false;
        malloc_trim(0);
    }).detach();
}

void returnFreedMemoryNow() {
    malloc_trim(0);
}

}  // namespace tolvane::base
