#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "state/GNodeInfo.h"

namespace tolvane::e2e {

// Scans the player every `interval` from an address of its own (127.0.0.3, so its answers are
// paced apart from the test's controller), on a thread of its own, and keeps every
// announcement that comes back with when it came. The player builds each answer on its main
// thread, so the longest gap between answers while the probe asks tells how long that thread
// was held at a stretch.
class ScanProbe {
  public:
    using Clock = std::chrono::steady_clock;

    ScanProbe(std::uint16_t nodePort, std::chrono::milliseconds interval);
    ~ScanProbe();
    ScanProbe(const ScanProbe&) = delete;
    ScanProbe& operator=(const ScanProbe&) = delete;

    // Stops asking; what came stays.
    void stop();

    // The longest time between two answers, or between the last answer and now while the probe
    // runs, counted from the first answer.
    std::chrono::milliseconds longestGap() const;
    std::size_t answers() const;
    // When the first announcement that `accept`s came; none so far.
    std::optional<Clock::time_point> firstAnswer(
        const std::function<bool(const state::GNodeInfo&)>& accept) const;
    // Waits up to `timeout` for such an announcement.
    std::optional<Clock::time_point> waitForAnswer(
        const std::function<bool(const state::GNodeInfo&)>& accept,
        std::chrono::milliseconds timeout) const;
    // Whether the probe's socket could be opened.
    bool ok() const { return ok_; }

  private:
    void run(std::uint16_t nodePort, std::chrono::milliseconds interval);

    mutable std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, state::GNodeInfo>> answers_;
    Clock::time_point stoppedAt_{};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> ok_{true};
    std::thread thread_;
};

}  // namespace tolvane::e2e
