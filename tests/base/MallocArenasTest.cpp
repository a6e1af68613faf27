#include "base/MallocArenas.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace tolvane::base
