#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/MainQueue.h"

namespace tolvane::base {

// A main queue for tests: nothing runs until the test turns the crank, and timed work becomes
// due only when the fake clock reaches it. post/postAfter may be called from any thread; the
// crank (runPending, runUntilIdle, advanceTo, advanceBy) belongs to one thread at a time.
class ManualMainQueue final : public MainQueue {
  public:
    // Drives its own fake clock starting at 0.
    ManualMainQueue();
    // Drives the given clock, which must outlive the queue; only the queue should move it.
    explicit ManualMainQueue(FakeClock& clock);
    ~ManualMainQueue() override;

    void post(Work work) override;
    void postAfter(double seconds, Work work) override;
    bool isMainThread() const override;

    FakeClock& clock() { return clock_; }

    // One turn: runs the work that was posted before the turn began and is due now, ordered by
    // due time and then posting order. Work posted during the turn waits for the next one.
    // Returns how many items ran.
    std::size_t runPending();

    // Turns until nothing is due at the current time (at most maxTurns turns, so work that
    // keeps re-posting itself cannot hang a test). Returns how many items ran.
    std::size_t runUntilIdle(std::size_t maxTurns = 10000);

    // Moves the clock forward to `time`, stopping at every due time on the way so timed work
    // runs at the time it asked for; runs everything due at each stop.
    std::size_t advanceTo(double time);
    std::size_t advanceBy(double seconds);

    std::size_t pendingCount() const;
    // Due time of the earliest pending item, if any.
    std::optional<double> nextDueTime() const;

  private:
    struct Item {
        double due;
        std::uint64_t sequence;
        Work work;
    };
    void enqueue(double delay, Work work);

    std::optional<FakeClock> ownClock_;
    FakeClock& clock_;
    std::thread::id mainThread_;
    mutable std::mutex mutex_;
    std::vector<Item> items_;
    std::uint64_t nextSequence_ = 0;
};

}  // namespace tolvane::base
