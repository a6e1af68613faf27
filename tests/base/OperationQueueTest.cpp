/*
 * Checks OperationQueue: add queues work and returns an Operation handle that reports status and
 * can be cancelled; the name and the bound on concurrent operations are set at construction.
 * Cancel succeeds only on queued operations, cancelAll leaves running ones alone, and the
 * destructor cancels queued work and waits for running work. Gate holds one operation running
 * until the test opens it, which fixes which of the others are still queued.
 */
#include "base/OperationQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tolvane::base {
namespace {

// A gate that operations wait on until the test opens it.
class Gate {
  public:
    void wait() {
        std::unique_lock lock(mutex_);
        // The predicate handles both spurious wakeups and a gate opened before wait is called.
        cv_.wait(lock, [this] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        // Set under the lock before notifying, so a waiter cannot test the flag and miss the
        // wakeup.
        open_ = true;
        cv_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

TEST(OperationQueue, NeverRunsMoreThanMaxConcurrent) {
    OperationQueue queue("test.ops", 2);
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::atomic<int> done{0};
    for (int i = 0; i < 40; ++i) {
        queue.add([&] {
            int now = running.fetch_add(1) + 1;
            int seen = peak.load();
            // Raises peak to now unless a higher value is already there; a failed
            // compare_exchange_weak reloads seen and retries.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            // Gives other workers a chance to overlap, so running more than two at once would show
            // in peak.
            std::this_thread::yield();
            running.fetch_sub(1);
            done.fetch_add(1);
        });
    }
    queue.waitUntilAllFinished();
    EXPECT_EQ(done.load(), 40);
    EXPECT_LE(peak.load(), 2);
    EXPECT_EQ(queue.operationCount(), 0u);
    EXPECT_EQ(queue.maxConcurrent(), 2u);
}

TEST(OperationQueue, CancelWorksOnlyWhileQueued) {
    OperationQueue queue("test.cancel", 1);
    Gate gate;
    std::atomic<bool> started{false};
    auto blocker = queue.add([&] {
        started = true;
        gate.wait();
    });
    std::atomic<int> ran{0};
    auto shared = std::make_shared<int>(0);
    // Capturing shared lets its use count show when this queued closure is destroyed.
    auto queued = queue.add([&, shared] { ran++; });
    auto kept = queue.add([&] { ran++; });
    // Once the blocker runs on the single worker, queued and kept are surely still queued.
    while (!started) {
        std::this_thread::yield();
    }
    EXPECT_EQ(blocker.status(), Operation::Status::running);
    EXPECT_FALSE(blocker.cancel());  // already running
    EXPECT_TRUE(queued.cancel());
    EXPECT_FALSE(queued.cancel());     // only once
    // Cancelling destroys the queued work at once, leaving only the test's own reference.
    EXPECT_EQ(shared.use_count(), 1);  // its work was released at once
    gate.open();
    queue.waitUntilAllFinished();
    // Only kept adds to ran; the blocker never touches it.
    EXPECT_EQ(ran.load(), 1);
    EXPECT_TRUE(blocker.isFinished());
    EXPECT_TRUE(queued.isCancelled());
    EXPECT_TRUE(kept.isFinished());
    EXPECT_FALSE(kept.cancel());
    // A default Operation has no work behind it, so cancel returns false.
    EXPECT_FALSE(Operation().cancel());
}

TEST(OperationQueue, CancelAllLeavesRunningOperationsAlone) {
    OperationQueue queue("test.cancelAll", 1);
    Gate gate;
    std::atomic<bool> started{false};
    std::atomic<int> ran{0};
    auto first = queue.add([&] {
        started = true;
        gate.wait();
        ran++;
    });
    std::vector<Operation> rest;
    for (int i = 0; i < 5; ++i) {
        rest.push_back(queue.add([&] { ran++; }));
    }
    while (!started) {
        std::this_thread::yield();
    }
    queue.cancelAll();
    // Only the running operation is left counted.
    EXPECT_EQ(queue.operationCount(), 1u);
    gate.open();
    queue.waitUntilAllFinished();
    EXPECT_EQ(ran.load(), 1);
    for (auto& op : rest) {
        EXPECT_TRUE(op.isCancelled());
    }
    auto later = queue.add([&] { ran++; });  // the queue still takes new work
    queue.waitUntilAllFinished();
    EXPECT_EQ(ran.load(), 2);
}

TEST(OperationQueue, DestructorCancelsQueuedAndWaitsForRunning) {
    Gate gate;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    Operation pending;
    std::thread opener;
    {
        OperationQueue queue("test.dtor", 1);
        queue.add([&] {
            started = true;
            gate.wait();
            finished = true;
        });
        pending = queue.add([] {});
        while (!started) {
            std::this_thread::yield();
        }
        // Opens the gate once the destructor has dealt with the queued operation, so the
        // running one is still running when the destructor starts.
        opener = std::thread([&] {
            // pending leaves the queued state once the destructor has cancelled it; only then is
            // the gate opened, so the destructor must wait for the running operation.
            while (pending.status() == Operation::Status::queued) {
                std::this_thread::yield();
            }
            gate.open();
        });
    }
    opener.join();
    // Set only after the gate opened, so this shows the destructor waited for the running work.
    EXPECT_TRUE(finished.load());
    EXPECT_TRUE(pending.isCancelled());
}

}  // namespace
}  // namespace tolvane::base
