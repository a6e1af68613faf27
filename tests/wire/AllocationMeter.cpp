/*
 * Replaces every form of the global operator new and delete. Each allocation adds its block's
 * usable size to one shared running total, and each release takes it off again; a second atomic
 * keeps the highest total reached. AllocationMeter snapshots the total as its baseline, resets the
 * high mark to it, and reports how far the mark has risen since then.
 */
#include "AllocationMeter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};

// fetch_add returns the total before this block, so adding the size again gives the total after
// it. The loop raises peak only while this total is higher; a failed compare_exchange_weak reloads
// seen and tries again.
void noteAllocated(void* p) {
    const std::size_t now = held.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

void* allocate(std::size_t size, std::size_t alignment, bool mayThrow) {
    // A zero-byte request still needs a distinct, non-null block, so it is served as one byte.
    if (size == 0)
        size = 1;
    // aligned_alloc needs a size that is a multiple of the alignment, so 100 bytes at 64 are
    // rounded to (100 + 63) / 64 * 64 = 128. The plain forms pass 0 and use malloc.
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size);
    if (!p) {
        if (mayThrow)
            throw std::bad_alloc();
        return nullptr;
    }
    noteAllocated(p);
    return p;
}

void release(void* p) noexcept {
    if (p) {
        // The size is read before free, because a block cannot be queried once it is freed; blocks
        // from malloc and from aligned_alloc both go to free.
        held.fetch_sub(malloc_usable_size(p));
        std::free(p);
    }
}

}  // namespace

void* operator new(std::size_t n) {
    return allocate(n, 0, true);
}
void* operator new[](std::size_t n) {
    return allocate(n, 0, true);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return allocate(n, 0, false);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return allocate(n, 0, false);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return allocate(n, static_cast<std::size_t>(a), true);
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return allocate(n, static_cast<std::size_t>(a), true);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(n, static_cast<std::size_t>(a), false);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(n, static_cast<std::size_t>(a), false);
}
// Every delete form ignores its size and alignment arguments, because release learns the size from
// the block itself.
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    release(p);
}

namespace tolvane::wire::testing {

// peak is shared by all meters, so constructing one resets the mark that any earlier meter would
// read.
AllocationMeter::AllocationMeter() : baseline_(held.load()) {
    peak.store(baseline_);
}

std::size_t AllocationMeter::peakBytes() const {
    const std::size_t top = peak.load();
    return top > baseline_ ? top - baseline_ : 0;
}

}  // namespace tolvane::wire::testing
