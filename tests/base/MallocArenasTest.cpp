#include "base/MallocArenas.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

}  // namespace
}  // namespace tolvane::base
