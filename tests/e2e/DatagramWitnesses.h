#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "remote/TestController.h"
#include "state/GNodeInfo.h"

namespace tolvane::e2e {

// How long each of a run of asks took to be answered; none for one never answered.
class AnswerTimes {
  public:
    void add(std::optional<double> seconds);
    // Asks not answered within `limit` seconds, unanswered ones among them.
    int lateOrMissing(double limit) const;
    int asked() const;
    // "3 of 41 (worst answered 1.74 s, 1 never)".
    std::string describe(double limit) const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::optional<double>> times_;
};

// The slides each output was announced at, by any announcement a witness got.
class SlidesSeen {
  public:
    void note(const state::GNodeInfo& info);
    bool saw(const std::string& output, std::int64_t slide) const;

  private:
    mutable std::mutex mutex_;
    std::set<std::pair<std::string, std::int64_t>> seen_;
};

// Sends a scan from `scanner` and waits up to `limit` for an announcement: seconds until it
// came, none when it did not. What it announced goes to `seen`.
std::optional<double> scanOnce(remote::testing::TestController& scanner,
                               std::chrono::milliseconds limit, SlidesSeen* seen = nullptr);

// A newcomer finding the player: from an address of its own, on a thread of its own, it scans,
// waits up to a few seconds for the answer, and scans again a quarter of a second after.
class NewcomerScans {
  public:
    NewcomerScans(const std::string& address, std::uint16_t nodePort, SlidesSeen& seen);
    ~NewcomerScans() { stop(); }
    NewcomerScans(const NewcomerScans&) = delete;
    NewcomerScans& operator=(const NewcomerScans&) = delete;

    void stop();
    const AnswerTimes& times() const { return times_; }

  private:
    void run(const std::string& address, std::uint16_t nodePort);

    SlidesSeen& seen_;
    AnswerTimes times_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A controller the player serves, from an address of its own: about once a second it sets the
// gamma of one output, a new one each time, and waits up to `limit` for an announcement
// that shows it.
class ServedControllerStates {
  public:
    // Sends a first state and waits for it to be shown, so that the player serves it before
    // `start`; false from `ready` when it was not.
    ServedControllerStates(const std::string& address, std::uint16_t nodePort,
                           const std::string& nodeGuid, const std::string& output,
                           SlidesSeen& seen);
    ~ServedControllerStates() { stop(); }
    ServedControllerStates(const ServedControllerStates&) = delete;
    ServedControllerStates& operator=(const ServedControllerStates&) = delete;

    bool ready() const { return ready_; }
    void start(std::chrono::milliseconds limit);
    void stop();
    const AnswerTimes& times() const { return times_; }
    // Sets the gamma numbered `value` (not the one before or after it) and waits up to
    // `limit` for an announcement that shows it: seconds until it came, none when it did not.
    // Not while started.
    std::optional<double> setAndWait(int value, std::chrono::milliseconds limit);

  private:
    remote::testing::TestController controller_;
    std::string guid_;
    std::string output_;
    SlidesSeen& seen_;
    bool ready_ = false;
    AnswerTimes times_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A controller that subscribes from an address of its own and renews every 2 s, on a thread of
// its own, noting the longest time it went without an announcement.
class SubscribedController {
  public:
    SubscribedController(const std::string& address, std::uint16_t nodePort);
    ~SubscribedController() { stop(); }
    SubscribedController(const SubscribedController&) = delete;
    SubscribedController& operator=(const SubscribedController&) = delete;

    void stop();
    // The longest stretch, in seconds, between its subscription and the first announcement, one
    // announcement and the next, and the last and now.
    double longestGap() const;

  private:
    void run(const std::string& address, std::uint16_t nodePort);

    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    double longest_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace tolvane::e2e
