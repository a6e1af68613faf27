/*
 * Keeps posted work in a vector of items, each stamped with a due time on the fake clock and a
 * sequence number, under one mutex. runPending removes the items due at the start of a turn and
 * runs them outside the lock, so that work can post more. runUntilIdle repeats turns, and
 * advanceTo steps the clock from one due time to the next, running each stop to idle before
 * settling at the target. The clock is only moved while the mutex is held.
 */
#include "base/ManualMainQueue.h"

#include <algorithm>

namespace tolvane::base {

ManualMainQueue::ManualMainQueue()
    : ownClock_(std::in_place), clock_(*ownClock_), mainThread_(std::this_thread::get_id()) {}

ManualMainQueue::ManualMainQueue(FakeClock& clock)
    : clock_(clock), mainThread_(std::this_thread::get_id()) {}

ManualMainQueue::~ManualMainQueue() = default;

void ManualMainQueue::post(Work work) {
    enqueue(0, std::move(work));
}

void ManualMainQueue::postAfter(double seconds, Work work) {
    // NaN and negative delays mean "as soon as possible".
    enqueue(seconds > 0 ? seconds : 0, std::move(work));
}

bool ManualMainQueue::isMainThread() const {
    return std::this_thread::get_id() == mainThread_;
}

void ManualMainQueue::enqueue(double delay, Work work) {
    std::lock_guard lock(mutex_);
    // The clock is read under the lock: the queue is the only one that moves it.
    items_.push_back(Item{clock_.now() + delay, nextSequence_++, std::move(work)});
}

std::size_t ManualMainQueue::runPending() {
    std::vector<Item> due;
    {
        std::lock_guard lock(mutex_);
        const double now = clock_.now();
        auto firstLater = std::stable_partition(
            items_.begin(), items_.end(), [now](const Item& item) { return item.due <= now; });
        due.assign(std::make_move_iterator(items_.begin()), std::make_move_iterator(firstLater));
        items_.erase(items_.begin(), firstLater);
    }
    // Example: items due at 2.0 (sequence 5) and 1.0 (sequence 7) run sequence 7 first; equal due
    // times run in sequence order.
    std::sort(due.begin(), due.end(), [](const Item& a, const Item& b) {
        return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    });
    for (auto& item : due) {
        item.work();
    }
    return due.size();
}

std::size_t ManualMainQueue::runUntilIdle(std::size_t maxTurns) {
    std::size_t ran = 0;
    for (std::size_t turn = 0; turn < maxTurns; ++turn) {
        const std::size_t count = runPending();
        if (count == 0) {
            break;
        }
        ran += count;
    }
    return ran;
}

std::size_t ManualMainQueue::advanceTo(double time) {
    std::size_t ran = runUntilIdle();
    for (;;) {
        auto next = nextDueTime();
        // Stops at the first due time past the target, which stays queued.
        if (!next || *next > time) {
            break;
        }
        {
            std::lock_guard lock(mutex_);
            if (*next <= clock_.now()) {
                break;  // runUntilIdle gave up on work that keeps re-posting itself
            }
            clock_.set(*next);
        }
        ran += runUntilIdle();
    }
    {
        std::lock_guard lock(mutex_);
        // The clock never moves backwards: a target earlier than now leaves it alone, but what is
        // due still runs.
        if (time > clock_.now()) {
            clock_.set(time);
        }
    }
    return ran + runUntilIdle();
}

std::size_t ManualMainQueue::advanceBy(double seconds) {
    double target;
    {
        std::lock_guard lock(mutex_);
        // Example: with the clock at 3.0 and seconds 2.5, the target is 5.5.
        target = clock_.now() + seconds;
    }
    return advanceTo(target);
}

std::size_t ManualMainQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

std::optional<double> ManualMainQueue::nextDueTime() const {
    std::lock_guard lock(mutex_);
    std::optional<double> earliest;
    for (const auto& item : items_) {
        if (!earliest || item.due < *earliest) {
            earliest = item.due;
        }
    }
    return earliest;
}

}  // namespace tolvane::base
