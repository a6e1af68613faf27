/*
 * Runs a background thread that keeps sending scan requests to the player's node port and
 * timestamps each node-info answer. Tests use these answers to measure gaps and to wait for a
 * particular announcement. The constructor starts the thread at once. stop, which the destructor
 * also calls, sets stopping_, joins the thread and records stoppedAt_. The thread and the readers
 * share answers_ and stoppedAt_ under mutex_.
 */
#include "ScanProbe.h"

#include <algorithm>

#include "remote/TestController.h"
#include "wire/Message.h"

namespace tolvane::e2e {

using namespace std::chrono_literals;

ScanProbe::ScanProbe(std::uint16_t nodePort, std::chrono::milliseconds interval) {
    thread_ = std::thread([this, nodePort, interval] { run(nodePort, interval); });
}

ScanProbe::~ScanProbe() {
    stop();
}

void ScanProbe::stop() {
    // The exchange makes stop idempotent, so an explicit stop followed by the destructor joins
    // only once.
    if (stopping_.exchange(true)) {
        return;
    }
    thread_.join();
    const std::lock_guard lock(mutex_);
    // This is set only after the join, so the tail gap in longestGap ends where asking ended.
    stoppedAt_ = Clock::now();
}

void ScanProbe::run(std::uint16_t nodePort, std::chrono::milliseconds interval) {
    std::optional<remote::testing::TestController> controller;
    try {
        // If the controller cannot be built, ok_ turns false and the thread ends with no answers.
        controller.emplace("127.0.0.3");
    } catch (const std::exception&) {
        ok_ = false;
        return;
    }
    controller->aimAt(nodePort);
    auto nextScan = Clock::now();
    while (!stopping_) {
        if (Clock::now() >= nextScan) {
            controller->send(wire::Message::scan(std::nullopt));
            // Example with a 100 ms interval: if this send happens at 350 ms while nextScan was
            // 100 ms, it becomes 200 ms, and the max below raises it to 350 ms.
            nextScan += interval;
            // A probe that fell behind (a loaded machine) asks again from now on, not in a burst.
            nextScan = std::max(nextScan, Clock::now());
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(nextScan - Clock::now());
        // The 1 ms floor keeps the wait positive when a scan is already due. The bounded wait also
        // lets the loop notice stopping_ within about one interval.
        const auto received = controller->receive(nullptr, std::max(left, 1ms));
        if (!received || !received->message) {
            continue;
        }
        // Only node-info payloads are kept; other messages are dropped.
        if (const auto* info = std::get_if<state::GNodeInfo>(&received->message->payload)) {
            const std::lock_guard lock(mutex_);
            answers_.emplace_back(Clock::now(), *info);
        }
    }
}

std::chrono::milliseconds ScanProbe::longestGap() const {
    const std::lock_guard lock(mutex_);
    if (answers_.empty()) {
        return 0ms;
    }
    Clock::duration longest{};
    for (std::size_t i = 1; i < answers_.size(); ++i) {
        longest = std::max(longest, answers_[i].first - answers_[i - 1].first);
    }
    // A default stoppedAt_ means not yet stopped, so the tail is measured to now. Example: answers
    // at 0, 120 and 150 ms and a stop at 400 ms give gaps of 120, 30 and 250, so the result is 250
    // ms.
    const auto end = stopping_ && stoppedAt_ != Clock::time_point{} ? stoppedAt_ : Clock::now();
    longest = std::max(longest, end - answers_.back().first);
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
}

std::size_t ScanProbe::answers() const {
    const std::lock_guard lock(mutex_);
    return answers_.size();
}

std::optional<ScanProbe::Clock::time_point> ScanProbe::firstAnswer(
    const std::function<bool(const state::GNodeInfo&)>& accept) const {
    const std::lock_guard lock(mutex_);
    // Answers are appended in arrival order, so the first match is the earliest.
    for (const auto& [when, info] : answers_) {
        if (accept(info)) {
            return when;
        }
    }
    return std::nullopt;
}

std::optional<ScanProbe::Clock::time_point> ScanProbe::waitForAnswer(
    const std::function<bool(const state::GNodeInfo&)>& accept,
    std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Polls every 20 ms, taking the lock each time. A match that arrived before the call
        // returns immediately.
        if (auto when = firstAnswer(accept)) {
            return when;
        }
        if (Clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace tolvane::e2e
