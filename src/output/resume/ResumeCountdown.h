#pragma once

#include <functional>
#include <optional>
#include <string>

#include "output/resume/CountdownView.h"
#include "state/GScreenState.h"

namespace tolvane::base {
class Clock;
}

namespace tolvane::state {
class PlaybackPersistance;
}

namespace tolvane::output {

// After a restart, hands an output's stored state back to the playback server a few seconds
// after the output was set up, counting down on screen meanwhile so that the person at the
// player sees that it is about to resume.
//
// The view controller of the output owns one: it schedules it when its view loads and when
// its manager is set, advances it after every display refresh, draws its view as an overlay,
// and cancels it when a controller's state reaches the output. The store is read twice: at
// scheduling, only to decide whether to count down at all, and at the end, when whatever it
// then holds is handed over. Main thread only.
class ResumeCountdown {
  public:
    // Gives a stored state to the playback server for the output of that local name, as a
    // state that does not come from the network (it is not stored again).
    using HandOver =
        std::function<void(const state::GScreenState& state, const std::string& localName)>;

    static constexpr int standardDelay = 5;

    // `clock` is the host clock of the refresh times.
    ResumeCountdown(state::PlaybackPersistance& store, const base::Clock& clock, HandOver handOver);

    // Starts the countdown when the store holds a state for the output named `localName`
    // (none: there is no output yet), ending `seconds` + 1 seconds from now; cancels it
    // otherwise. A countdown already on screen stays until the next refresh.
    void scheduleResume(int seconds, std::optional<std::string> localName);

    // One step, after each display refresh; `now` is the refresh's host time. Nothing shows
    // before the first step; a step at or after the end hands the stored state over once.
    void checkResume(double now);

    // A controller's state reached the output: that is what it shows now, so the stored one
    // is not resumed over it.
    void controllerStateDidArrive();

    std::optional<double> resumeDate() const { return resumeDate_; }
    std::optional<int> resumeCounter() const { return resumeCounter_; }
    const CountdownView& view() const { return view_; }

  private:
    void updateResumingView(bool animated, double now);

    state::PlaybackPersistance& store_;
    const base::Clock& clock_;
    HandOver handOver_;

    std::optional<std::string> localName_;
    std::optional<double> resumeDate_;
    std::optional<int> resumeCounter_;
    CountdownView view_;
};

}  // namespace tolvane::output
