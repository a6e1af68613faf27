/*
 * Measures from outside the player how quickly it answers while something else loads it.
 * AnswerTimes keeps one entry per request, a time or none, under a mutex, so background threads
 * and the test can share it. NewcomerScans and ServedControllerStates each run a thread that
 * repeats scanOnce or setAndWait until stop, add to their own times, and feed every announcement
 * they see into a shared SlidesSeen. SubscribedController renews a subscription every 2 s and
 * tracks the longest wait between announcements. stop sets the flag each loop checks, then joins.
 */
#include "DatagramWitnesses.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/GammaCurve.h"
#include "wire/Message.h"

namespace tolvane::e2e {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {
// Long past any limit a run judges by: an answer later than this is counted as none.
constexpr auto kGiveUp = 6s;

double secondsSince(Steady::time_point start) {
    return std::chrono::duration<double>(Steady::now() - start).count();
}
}  // namespace

// An unanswered request is stored as none, so asked counts it and lateOrMissing treats it as late.
void AnswerTimes::add(std::optional<double> seconds) {
    std::lock_guard lock(mutex_);
    times_.push_back(seconds);
}

// With times 0.2, 1.4 and none at a limit of 1, this gives 2.
int AnswerTimes::lateOrMissing(double limit) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(times_.begin(), times_.end(),
                                          [limit](const auto& t) { return !t || *t > limit; }));
}

int AnswerTimes::asked() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(times_.size());
}

std::string AnswerTimes::describe(double limit) const {
    // lateOrMissing takes the lock on its own, so it runs before this method takes it rather than
    // under it.
    const int late = lateOrMissing(limit);
    std::lock_guard lock(mutex_);
    double worst = 0;
    int never = 0;
    for (const auto& t : times_) {
        // worst covers answered times only, so it stays 0 when none were answered.
        t ? void(worst = std::max(worst, *t)) : void(++never);
    }
    char line[160];
    std::snprintf(line, sizeof line, "%d of %zu (worst answered %.2f s, %d never)", late,
                  times_.size(), worst, never);
    return line;
}

void SlidesSeen::note(const state::GNodeInfo& info) {
    std::lock_guard lock(mutex_);
    for (const auto& [output, screen] : info.screens) {
        // Screens that report no slide number add nothing.
        if (screen.slideNumber) {
            seen_.emplace(output, *screen.slideNumber);
        }
    }
}

bool SlidesSeen::saw(const std::string& output, std::int64_t slide) const {
    std::lock_guard lock(mutex_);
    return seen_.count({output, slide}) > 0;
}

NewcomerScans::NewcomerScans(const std::string& address, std::uint16_t nodePort, SlidesSeen& seen)
    : seen_(seen) {
    // Address and port are captured by value, so the caller's string may go away once the
    // constructor returns.
    thread_ = std::thread([this, address, nodePort] { run(address, nodePort); });
}

void NewcomerScans::stop() {
    // The flag is read only between scans, so join can wait up to one scan's kGiveUp plus the 250
    // ms pause.
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

void NewcomerScans::run(const std::string& address, std::uint16_t nodePort) {
    remote::testing::TestController scanner(address);
    scanner.aimAt(nodePort);
    while (!stopping_) {
        const auto answered = scanOnce(scanner, kGiveUp, &seen_);
        if (stopping_ && !answered) {
            return;  // cut off by the end of the run, not by the player
        }
        times_.add(answered);
        std::this_thread::sleep_for(250ms);
    }
}

std::optional<double> scanOnce(remote::testing::TestController& scanner,
                               std::chrono::milliseconds limit, SlidesSeen* seen) {
    // Drains what earlier requests left, so a late announcement is not taken as the answer to this
    // scan.
    while (scanner.receive(nullptr, 0ms)) {
    }
    const auto asked = Steady::now();
    scanner.send(wire::Message::scan(std::nullopt));
    // Checked between 100 ms receives: a silent player is given up on between limit and limit plus
    // 100 ms.
    while (Steady::now() - asked < limit) {
        const auto received = scanner.receive(nullptr, 100ms);
        if (!received || !received->message) {
            continue;
        }
        // Any message carrying GNodeInfo counts as the answer, whatever its kind.
        if (const auto* info = std::get_if<state::GNodeInfo>(&received->message->payload)) {
            if (seen) {
                seen->note(*info);
            }
            return secondsSince(asked);
        }
    }
    return std::nullopt;
}

ServedControllerStates::ServedControllerStates(const std::string& address, std::uint16_t nodePort,
                                               const std::string& nodeGuid,
                                               const std::string& output, SlidesSeen& seen)
    : controller_(address), guid_(nodeGuid), output_(output), seen_(seen) {
    // ready_ stays false when value 0 is not shown within 20 s, so the constructor can block that
    // long.
    controller_.aimAt(nodePort);
    // A controller whose state the player took is one it serves.
    ready_ = setAndWait(0, 20s).has_value();
}

void ServedControllerStates::start(std::chrono::milliseconds limit) {
    // Sends one state a second: sleep_until(sent + 1s) keeps the pace whatever the wait took, and
    // a wait over 1 s starts the next at once.
    thread_ = std::thread([this, limit] {
        for (int value = 1; !stopping_; ++value) {
            const auto sent = Steady::now();
            const auto shown = setAndWait(value, limit);
            if (shown || !stopping_) {  // one cut off by the end of the run tells nothing
                times_.add(shown);
            }
            std::this_thread::sleep_until(sent + 1s);
        }
    });
}

void ServedControllerStates::stop() {
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

// value % 3 picks 0.9, 1.0 or 1.1, so value 4 gives 1.0 and differs from value 3's 0.9.
std::optional<double> ServedControllerStates::setAndWait(int value,
                                                         std::chrono::milliseconds limit) {
    // Three gamma points in turn: a state shown is this one, not the one before it.
    const float middle = 0.9f + 0.1f * static_cast<float>(value % 3);
    state::GMultiScreenState element;
    element.ids[guid_].insert(output_);
    element.state.gamma = model::GammaCurve::neutral();
    element.state.gamma->master.middle = middle;
    // Drains announcements left from before, so an old one cannot seem to show this state.
    while (controller_.receive(nullptr, 0ms)) {
    }
    const auto sent = Steady::now();
    controller_.send(wire::Message::setState({element}));
    while (Steady::now() - sent < limit) {
        const auto received = controller_.receive(nullptr, 100ms);
        if (!received || !received->message) {
            continue;
        }
        const auto* info = std::get_if<state::GNodeInfo>(&received->message->payload);
        if (!info) {
            continue;
        }
        // Every announcement is recorded, also those that do not yet show the new gamma.
        seen_.note(*info);
        const auto screen = info->screens.find(output_);
        // Only this output's gamma is compared; 0.01 separates points 0.1 apart while allowing for
        // float rounding.
        if (screen != info->screens.end() && screen->second.gamma &&
            std::abs(screen->second.gamma->master.middle - middle) < 0.01f) {
            return secondsSince(sent);
        }
    }
    return std::nullopt;
}

SubscribedController::SubscribedController(const std::string& address, std::uint16_t nodePort) {
    thread_ = std::thread([this, address, nodePort] { run(address, nodePort); });
}

void SubscribedController::stop() {
    // The loop sees the flag within one 100 ms receive.
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

double SubscribedController::longestGap() const {
    std::lock_guard lock(mutex_);
    // Includes the gap still open since the last announcement, so one that stopped coming shows as
    // a growing gap.
    return std::max(longest_, secondsSince(last_));
}

void SubscribedController::run(const std::string& address, std::uint16_t nodePort) {
    remote::testing::TestController controller(address);
    controller.aimAt(nodePort);
    {
        std::lock_guard lock(mutex_);
        // The clock starts once the controller is set up, so the wait for the first announcement
        // counts as a gap.
        last_ = Steady::now();
    }
    // Set 2 s back so the first sub goes out on the first pass.
    auto renewed = Steady::now() - 2s;
    while (!stopping_) {
        if (Steady::now() - renewed >= 2s) {
            controller.send(wire::Message::sub(std::nullopt));
            renewed = Steady::now();
        }
        const auto received = controller.receive(nullptr, 100ms);
        // Only announcements close a gap; other messages leave it open.
        if (!received || received->name != "ann") {
            continue;
        }
        std::lock_guard lock(mutex_);
        longest_ = std::max(longest_, secondsSince(last_));
        last_ = Steady::now();
    }
}

}  // namespace tolvane::e2e
