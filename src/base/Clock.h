#pragma once

#include <atomic>

namespace tolvane::base {

// Host time: monotonic seconds. Everything that schedules or measures time takes a Clock so
// tests can drive time by hand.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

// CLOCK_MONOTONIC in seconds.
class MonotonicClock final : public Clock {
  public:
    double now() const override;
    static MonotonicClock& shared();
};

// CLOCK_BOOTTIME in seconds: keeps counting while the machine sleeps.
class BootClock final : public Clock {
  public:
    double now() const override;
};

// A clock that only moves when told to. Any thread may read it while one thread moves it.
class FakeClock final : public Clock {
  public:
    explicit FakeClock(double start = 0) : now_(start) {}
    double now() const override { return now_.load(std::memory_order_acquire); }
    void set(double t) { now_.store(t, std::memory_order_release); }
    void advance(double seconds) { set(now() + seconds); }

  private:
    std::atomic<double> now_;
};

}  // namespace tolvane::base
