/*
 * Tests SerialQueue, a named queue whose work items run one at a time. async enqueues work, while
 * sync and syncResult wait for their item and pass back its value or exception. isCurrent tells
 * whether the caller is running on the queue. The destructor returns only after the work still
 * queued has run.
 */
#include "base/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tolvane::base {
namespace {

TEST(SerialQueue, RunsWorkOneAtATimeInOrderFromManyThreads) {
    std::vector<int> seen;  // touched only on the queue
    // inside counts the items running at that moment; a non-zero count on entry means two items
    // overlapped. overlapped is a plain bool written only from queue work.
    std::atomic<int> inside{0};
    bool overlapped = false;
    {
        SerialQueue queue("test.serial");
        std::vector<std::thread> producers;
        for (int p = 0; p < 4; ++p) {
            producers.emplace_back([&, p] {
                for (int i = 0; i < 250; ++i) {
                    // value packs producer and position as p * 1000 + i. Since i stays below 1000,
                    // / and % recover both.
                    queue.async([&, value = p * 1000 + i] {
                        if (inside.fetch_add(1) != 0) {
                            overlapped = true;
                        }
                        seen.push_back(value);
                        inside.fetch_sub(1);
                    });
                }
            });
        }
        for (auto& t : producers) {
            t.join();
        }
    }  // the destructor drains what is queued
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(seen.size(), 1000u);
    // Each producer's items keep their order.
    std::vector<int> last(4, -1);
    // Items from different producers may interleave; only within one producer must the positions
    // rise.
    for (int value : seen) {
        int p = value / 1000;
        EXPECT_GT(value % 1000, last[p]);
        last[p] = value % 1000;
    }
}

TEST(SerialQueue, SyncWaitsReturnsValuesAndRunsInlineFromItself) {
    SerialQueue queue("test.sync");
    int table = 0;
    queue.async([&] { table = 5; });
    // The syncResult item is queued behind the earlier async, so it reads table already set to 5.
    EXPECT_EQ(queue.syncResult([&] { return table; }), 5);  // after the earlier async

    bool nestedRanOnQueue = false;
    queue.sync([&] {
        queue.sync([&] { nestedRanOnQueue = queue.isCurrent(); });  // would deadlock if queued
    });
    EXPECT_TRUE(nestedRanOnQueue);
    // Once sync has returned, the calling thread is no longer the queue.
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, SyncPassesExceptionsToCaller) {
    SerialQueue queue("test.throw");
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    // The exception reached the caller, and the queue still runs later work.
    EXPECT_EQ(queue.syncResult([] { return 1; }), 1);  // the worker survived
}

}  // namespace
}  // namespace tolvane::base
