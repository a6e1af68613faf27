#include "base/MallocArenas.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/ResidentMemory.h"
#include "base/SanitizerBuild.h"

namespace tolvane::base {
namespace {

// The arenas malloc has made so far, as its own report lists them.
int arenaCount() {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    if (stream == nullptr) {
        return -1;
    }
    malloc_info(0, stream);
    std::fclose(stream);
    const std::string report(text, size);
    std::free(text);
    int count = 0;
    for (auto at = report.find("<heap nr="); at != std::string::npos;
         at = report.find("<heap nr=", at + 1)) {
        ++count;
    }
    return count;
}

// Threads that allocate while all of them are alive and busy, as a decoder's are.
void allocateFromThreadsAtOnce(int threads) {
    std::atomic<int> allocated = 0;
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i) {
        running.emplace_back([&] {
            void* block = std::malloc(64 * 1024);
            ++allocated;
            while (allocated.load() < threads) {
                std::this_thread::yield();
            }
            std::free(block);
        });
    }
    for (auto& t : running) {
        t.join();
    }
}

TEST(MallocArenasTest, ManyThreadsAllocatingAtOnceShareTheLimitedArenas) {
    limitMallocArenas();
    allocateFromThreadsAtOnce(24);
    allocateFromThreadsAtOnce(24);
    const int arenas = arenaCount();
    EXPECT_GE(arenas, 1);
    EXPECT_LE(arenas, kMallocArenas);
}

using testing::residentBytes;

TEST(MallocArenasTest, FreedMemoryBehindALaterBlockGoesBackToTheSystem) {
    if (base::testing::kSanitizerBuild) {
        GTEST_SKIP() << "the sanitizers' allocators keep freed memory in their own quarantine";
    }
    // A show's records: many small blocks, then one block allocated after them that stays,
    // which keeps glibc from giving back the freed ones on its own.
    constexpr std::size_t kBlocks = 2'000'000;
    std::vector<std::unique_ptr<char[]>> records(kBlocks);
    for (auto& record : records) {
        record.reset(new char[100]);
        record[0] = 1;  // touched, so resident
    }
    auto later = std::make_unique<char[]>(100);
    later[0] = 1;
    const std::size_t beforeFreeing = residentBytes();
    records.clear();
    records.shrink_to_fit();
    const std::size_t freed = residentBytes();
    ASSERT_GT(freed, beforeFreeing / 2) << "the allocator gave the blocks back by itself";

    returnFreedMemorySoon();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (residentBytes() > freed - 100'000'000 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_LT(residentBytes(), freed - 100'000'000)
        << "resident " << residentBytes() << " after freeing, was " << freed;
}

// Writes a block's bytes where the compiler cannot leave out the block and the writes.
void fill(char* block, std::size_t size) {
    std::memset(block, 1, size);
    asm volatile("" : : "r"(block) : "memory");
}

// In a process of its own: blocks another test freed would serve the allocations below from
// the heap, whatever the threshold. Ends the process with status 0 when the freed blocks went
// back to the system.
[[noreturn]] void freeLargeBlocksAfterALargerOne() {
    limitMallocArenas();
    // A picture freed, as a decoder or a texture frees one: glibc would take its size as the
    // least it maps on its own from then on.
    constexpr std::size_t kPicture = std::size_t{24} << 20;
    {
        auto picture = std::make_unique<char[]>(kPicture);
        fill(picture.get(), kPicture);
    }
    // A decoder's per-picture tables, each followed by a small block that outlives them, as
    // the next decoder's own blocks do.
    constexpr int kTables = 64;
    constexpr std::size_t kTable = std::size_t{1} << 20;
    constexpr std::size_t kSmall = 32 * 1024;
    std::vector<std::unique_ptr<char[]>> tables;
    std::vector<std::unique_ptr<char[]>> kept;
    for (int i = 0; i < kTables; ++i) {
        tables.push_back(std::make_unique<char[]>(kTable));
        fill(tables.back().get(), kTable);
        kept.push_back(std::make_unique<char[]>(kSmall));
        fill(kept.back().get(), kSmall);
    }
    const std::size_t beforeFreeing = residentBytes();
    tables.clear();
    const std::size_t afterFreeing = residentBytes();
    std::fprintf(stderr, "resident %zu after freeing, was %zu\n", afterFreeing, beforeFreeing);
    std::_Exit(afterFreeing + kTables * kTable * 3 / 4 < beforeFreeing ? 0 : 1);
}

TEST(MallocArenasTest, LargeBlocksFreedAfterALargerOneGoBackToTheSystem) {
    if (base::testing::kSanitizerBuild) {
        GTEST_SKIP() << "the sanitizers' allocators keep freed memory in their own quarantine";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(freeLargeBlocksAfterALargerOne(), ::testing::ExitedWithCode(0), "resident");
}

}  // namespace
}  // namespace tolvane::base
