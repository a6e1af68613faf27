#include "output/resume/ResumeCountdown.h"

#include <cmath>
#include <utility>

#include "base/Clock.h"
#include "state/PlaybackPersistance.h"

namespace tolvane::output {

ResumeCountdown::ResumeCountdown(state::PlaybackPersistance& store, const base::Clock& clock,
                                 HandOver handOver)
    : store_(store), clock_(clock), handOver_(std::move(handOver)) {}

void ResumeCountdown::scheduleResume(int seconds, std::optional<std::string> localName) {
    localName_ = std::move(localName);
    if (localName_ && store_.state(*localName_)) {
        // The extra second is the first number, which has no picture: the digits then run
        // from 5 down on the whole seconds before the end.
        resumeDate_ = clock_.now() + seconds + 1;
    } else {
        resumeDate_.reset();
    }
}

void ResumeCountdown::checkResume(double now) {
    if (resumeDate_ && *resumeDate_ > now) {
        const int counter = static_cast<int>(std::lround(*resumeDate_ - now));
        if (counter != resumeCounter_) {
            resumeCounter_ = counter;
            updateResumingView(true, now);
        }
        return;
    }
    if (resumeDate_) {
        // Cleared before the hand-over, so that whatever the server does with the state
        // (even asking for another countdown) cannot make this one hand it over twice.
        resumeDate_.reset();
        if (localName_) {
            const std::string name = *localName_;
            if (std::optional<state::GScreenState> stored = store_.state(name)) {
                handOver_(*stored, name);
            }
        }
    }
    if (resumeCounter_ && !resumeDate_) {
        resumeCounter_.reset();
        updateResumingView(true, now);
    }
}

void ResumeCountdown::controllerStateDidArrive() {
    resumeDate_.reset();
    if (resumeCounter_) {
        resumeCounter_.reset();
        updateResumingView(true, clock_.now());
    }
}

void ResumeCountdown::updateResumingView(bool animated, double now) {
    view_.updateResumingView(resumeCounter_, animated, now);
}

}  // namespace tolvane::output
