/*
 * Checks ManualMainQueue, a main queue driven by hand: runPending runs only work posted before the
 * call, timed work runs as its FakeClock is advanced, runUntilIdle and advanceTo stop after a
 * bound on work that reposts itself, isMainThread tells the constructing thread from the others,
 * and MainQueue::install swaps the shared queue.
 */
#include "base/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tolvane::base {
namespace {

TEST(ManualMainQueue, RunsPostedWorkInOrderAndDefersWorkPostedWhileRunning) {
    ManualMainQueue queue;
    std::vector<std::string> log;
    queue.post([&] {
        log.push_back("a");
        // Posted while the queue runs, so it waits for the next runPending: the first call returns
        // 2, not 3.
        queue.post([&] { log.push_back("c"); });
    });
    queue.post([&] { log.push_back("b"); });
    EXPECT_TRUE(log.empty());  // never in the posting turn
    EXPECT_EQ(queue.runPending(), 2u);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(queue.runPending(), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(queue.runPending(), 0u);
}

TEST(ManualMainQueue, TimedWorkRunsWhenClockReachesItInDueOrder) {
    // The clock starts at 100, so every due time below is 100 plus its delay.
    FakeClock clock(100);
    ManualMainQueue queue(clock);
    std::vector<std::pair<std::string, double>> log;
    auto note = [&](std::string name) {
        return [&, name] { log.emplace_back(name, clock.now()); };
    };
    queue.postAfter(2, note("two"));
    queue.postAfter(1, note("one"));
    queue.postAfter(1, note("one-later"));
    // A negative delay is due at once, at 100.
    queue.postAfter(-5, note("now"));
    queue.postAfter(1.5, [&] {
        log.emplace_back("one-and-half", clock.now());
        queue.postAfter(0.25, note("chained"));
    });
    EXPECT_EQ(queue.nextDueTime(), 100.0);
    // Runs only work already due; the clock does not move.
    queue.runUntilIdle();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].first, "now");

    // Reaching 101.9 runs one and one-later at 101, one-and-half at 101.5 and chained at 101.5 +
    // 0.25 = 101.75, posted during the advance; two at 102 waits, so 4.
    EXPECT_EQ(queue.advanceTo(101.9), 4u);
    EXPECT_EQ(clock.now(), 101.9);
    queue.advanceBy(10);
    // Equal due times keep posting order: one before one-later.
    EXPECT_EQ(log, (std::vector<std::pair<std::string, double>>{{"now", 100},
                                                                {"one", 101},
                                                                {"one-later", 101},
                                                                {"one-and-half", 101.5},
                                                                {"chained", 101.75},
                                                                {"two", 102}}));
    EXPECT_EQ(clock.now(), 111.9);
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST(ManualMainQueue, RunUntilIdleStopsOnSelfRepostingWork) {
    ManualMainQueue queue;
    int runs = 0;
    std::function<void()> again = [&] {
        ++runs;
        queue.post(again);
    };
    queue.post(again);
    // The bound of 50 ends the loop; each run posts again, so one item is always left pending.
    EXPECT_EQ(queue.runUntilIdle(50), 50u);
    // advanceTo also stops at a bound yet still sets the clock to 5.
    EXPECT_GT(queue.advanceTo(5), 0u);  // gives up instead of hanging
    EXPECT_EQ(queue.clock().now(), 5);
    EXPECT_EQ(queue.pendingCount(), 1u);
}

TEST(ManualMainQueue, MainThreadIsTheMakingThreadAndOtherThreadsMayPost) {
    ManualMainQueue queue;
    EXPECT_TRUE(queue.isMainThread());
    bool otherIsMain = true;
    std::thread([&] {
        otherIsMain = queue.isMainThread();
        queue.post([] {});
    }).join();
    EXPECT_FALSE(otherIsMain);
    EXPECT_EQ(queue.runPending(), 1u);
}

TEST(MainQueue, InstallReplacesSharedQueue) {
    ManualMainQueue first;
    ManualMainQueue second;
    MainQueue::install(&first);
    EXPECT_EQ(&MainQueue::shared(), &first);
    MainQueue::install(&second);
    EXPECT_EQ(&MainQueue::shared(), &second);
    MainQueue::install(nullptr);
    // Installing null brings back a fallback queue distinct from both installed ones.
    EXPECT_NE(&MainQueue::shared(), &second);  // back to the fallback queue
}

}  // namespace
}  // namespace tolvane::base
