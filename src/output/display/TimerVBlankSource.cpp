/*
 * Makes up v-blanks on a thread of its own. run() sleeps on the condition variable until the next
 * tick, then calls the handler with the mutex released. stop() sets stopping_ under the mutex and
 * notifies, so a sleeping run() wakes at once and returns. setNominalRate() changes the period
 * that the next tick is added with.
 */
#include "output/display/TimerVBlankSource.h"

#include <chrono>
#include <cmath>

#include "base/Clock.h"
#include "base/ThreadName.h"
#include "output/display/RefreshMeasurement.h"

namespace tolvane::output {

namespace {
// steady_clock is CLOCK_MONOTONIC here, the host clock's source.
std::chrono::steady_clock::time_point steadyTime(double seconds) {
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds)));
}
}  // namespace

TimerVBlankSource::TimerVBlankSource(double nominalRate)
    : period_(RefreshMeasurement::nominalPeriod(nominalRate)) {}

TimerVBlankSource::~TimerVBlankSource() {
    stop();
}

bool TimerVBlankSource::start(Handler handler) {
    if (thread_.joinable() || !handler) {
        return false;
    }
    stopping_ = false;
    thread_ = std::thread([this, handler = std::move(handler)] { run(handler); });
    return true;
}

void TimerVBlankSource::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void TimerVBlankSource::setNominalRate(double hertz) {
    std::lock_guard lock(mutex_);
    period_ = RefreshMeasurement::nominalPeriod(hertz);
}

void TimerVBlankSource::run(Handler handler) {
    base::setCurrentThreadName("vblank timer");
    const base::MonotonicClock clock;
    double tick = clock.now();
    std::unique_lock lock(mutex_);
    // Counted from the clock's origin, as a display counts from its start: a source started
    // again goes on from where the one before it got to.
    auto counter = static_cast<std::uint64_t>(std::floor(tick / period_));
    while (!stopping_) {
        tick += period_;
        const double now = clock.now();
        // Worked example at 60 Hz (period about 16.67 ms): the next tick is already 40 ms past, so
        // floor(40 / 16.67) + 1 = 3. The tick moves 50 ms on, to 10 ms after now, and the counter
        // skips those 3 refreshes before the ++ below.
        if (tick < now) {
            const double missed = std::floor((now - tick) / period_) + 1;
            tick += missed * period_;
            counter += static_cast<std::uint64_t>(missed);
        }
        if (wake_.wait_until(lock, steadyTime(tick), [this] { return stopping_; })) {
            break;
        }
        ++counter;
        const VBlank vblank{counter, tick};
        // Unlocked while the handler runs, so a slow handler does not hold up setNominalRate() or
        // stop() on other threads.
        lock.unlock();
        handler(vblank);
        lock.lock();
    }
}

}  // namespace tolvane::output
