#include "output/display/DisplayLink.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

#include "base/Log.h"
#include "base/MainQueue.h"
#include "output/display/RefreshMeasurement.h"
#include "output/display/TimerVBlankSource.h"

namespace tolvane::output {

// One started source's shared state. The source thread writes the latest v-blank; the main
// thread reads it when the refresh it posted comes up. A posted refresh holds the run weakly
// and does nothing once the run is over.
struct DisplayLink::Run : std::enable_shared_from_this<Run> {
    Run(DisplayLink* link, double nominalRate, base::MainQueue& queue,
        std::optional<std::uint64_t> lastCounter)
        : owner(link), measurement(nominalRate), mainQueue(queue), lastCounter(lastCounter) {}

    // Source thread.
    void vblank(const VBlank& reported) {
        {
            std::lock_guard lock(mutex);
            VBlank vblank = reported;
            vblank.counter += counterOffset;
            if (lastCounter && vblank.counter <= *lastCounter) {
                if (seen) {
                    return;  // told twice, or out of order: not a new refresh
                }
                // A new source (a timer after Present, or one at another rate) counts from
                // elsewhere: its refreshes go on from the last one the main thread saw.
                counterOffset += *lastCounter + 1 - vblank.counter;
                vblank.counter = *lastCounter + 1;
            }
            seen = true;
            lastCounter = vblank.counter;
            measurement.add(vblank);
            ++measured;
            latest = {vblank.counter, measurement.steadyTime()};
            period = measurement.period();
            noteSettling();
            if (paused) {
                // A paused link tells nothing; its source sleeps once the rate is known.
                if (source && settled) {
                    source->setPaused(true);
                }
                return;
            }
            if (refreshPending) {
                return;
            }
            refreshPending = true;
        }
        mainQueue.post([weak = weak_from_this()] {
            if (auto run = weak.lock()) {
                if (run->owner) {
                    run->owner->deliver(*run);
                }
            }
        });
    }

    // Source thread, under the lock. The rate is known once the periods measured over two
    // windows in a row agree: on a machine busy starting the program, an X server's timer
    // reports the first v-blanks late, and a rate taken from those alone stayed wrong for as
    // long as the output slept. A display whose rate never settles is measured for a while
    // longer, then let sleep all the same.
    void noteSettling() {
        if (settled || measured % kMeasuredVBlanks != 0) {
            return;
        }
        const double current = measurement.period();
        settled = (windowPeriod > 0 && std::abs(current - windowPeriod) <= kAgreement * current) ||
                  measured >= kLongestMeasurement;
        windowPeriod = current;
    }

    // Main thread. The source sleeps with the link only once this run has measured the
    // display's rate: an output that sleeps at once would otherwise report the rate of the few
    // v-blanks it saw, and pace its first pictures by it after it wakes.
    void setPaused(bool pause) {
        std::lock_guard lock(mutex);
        paused = pause;
        if (source) {
            source->setPaused(pause && settled);
        }
    }
    // Any thread: the period measured so far.
    double currentPeriod() {
        std::lock_guard lock(mutex);
        return measurement.period();
    }
    void setSource(VBlankSource* running) {
        std::lock_guard lock(mutex);
        source = running;
    }
    void resetMeasurement(double nominalRate) {
        std::lock_guard lock(mutex);
        measurement.reset(nominalRate);
        measured = 0;
        settled = false;
        windowPeriod = 0;
    }

    // Main thread: the refresh to deliver now. Taken together with clearing the pending
    // flag, so that a v-blank arriving meanwhile posts a refresh of its own instead of being
    // delivered twice.
    std::pair<VBlank, double> take() {
        std::lock_guard lock(mutex);
        refreshPending = false;
        return {latest, period};
    }

    DisplayLink* owner;  // main thread only; cleared when the run stops
    std::mutex mutex;
    RefreshMeasurement measurement;
    VBlank latest;
    double period = 0;
    bool refreshPending = false;
    base::MainQueue& mainQueue;
    // The counter of the last v-blank taken in, by this run or the one before it.
    std::optional<std::uint64_t> lastCounter;
    std::uint64_t counterOffset = 0;
    bool seen = false;
    // About a second of a 60 Hz display: the window the measurement's rate is taken over.
    static constexpr std::uint64_t kMeasuredVBlanks = 64;
    // Two windows in a row agree when their periods differ by this share at most.
    static constexpr double kAgreement = 0.01;
    // About ten seconds of a 60 Hz display.
    static constexpr std::uint64_t kLongestMeasurement = 10 * kMeasuredVBlanks;
    // V-blanks taken in since the run started or the measurement started over.
    std::uint64_t measured = 0;
    // The period at the end of the last whole window, and whether the rate is known.
    double windowPeriod = 0;
    bool settled = false;
    bool paused = false;
    // The running source; its handler is only called while it exists.
    VBlankSource* source = nullptr;
};

DisplayLink::DisplayLink(SourceFactory makeSource, double nominalRate, base::MainQueue& mainQueue)
    : makeSource_(std::move(makeSource)), nominalRate_(nominalRate), mainQueue_(mainQueue) {}

DisplayLink::~DisplayLink() {
    *alive_ = false;
    stop();
}

void DisplayLink::addObserver(DisplayLinkVSyncObserver& observer) {
    if (std::find(observers_.begin(), observers_.end(), &observer) != observers_.end()) {
        return;
    }
    observers_.insert(observers_.begin(), &observer);
    if (!run_) {
        start();
    }
}

void DisplayLink::removeObserver(DisplayLinkVSyncObserver& observer) {
    std::erase(observers_, &observer);
    if (observers_.empty()) {
        stop();
    }
}

void DisplayLink::screenChanged(double nominalRate) {
    nominalRate_ = nominalRate;
    if (run_) {
        run_->resetMeasurement(nominalRate);
    }
    if (source_) {
        source_->setNominalRate(nominalRate);
    }
}

void DisplayLink::setPaused(bool paused) {
    if (paused_ == paused) {
        return;
    }
    paused_ = paused;
    if (run_) {
        run_->setPaused(paused);
    }
}

std::string_view DisplayLink::sourceKind() const {
    return source_ ? source_->kind() : std::string_view();
}

void DisplayLink::start() {
    auto source = makeSource_ ? makeSource_() : nullptr;
    if (!source) {
        base::logError(base::Topic::displayLink, "No v-blank source; the output gets no refreshes");
        return;
    }
    std::optional<std::uint64_t> lastCounter;
    if (delivered_) {
        lastCounter = vsyncCounter_;
    }
    auto run = std::make_shared<Run>(this, nominalRate_, mainQueue_, lastCounter);
    auto handler = [run](const VBlank& vblank) { run->vblank(vblank); };
    source->setNominalRate(nominalRate_);
    run->setSource(source.get());
    if (!source->start(handler)) {
        base::logError(base::Topic::displayLink, "The", std::string(source->kind()),
                       "v-blank source did not start; pacing refreshes on a timer");
        run->setSource(nullptr);
        source = std::make_unique<TimerVBlankSource>(nominalRate_);
        run->setSource(source.get());
        source->start(handler);
    }
    run->setPaused(paused_);
    run_ = std::move(run);
    source_ = std::move(source);
}

void DisplayLink::stop() {
    if (source_) {
        source_->stop();
        if (run_) {
            run_->setSource(nullptr);
        }
        source_.reset();
    }
    if (run_) {
        run_->owner = nullptr;
        run_.reset();
    }
}

double DisplayLink::measuredRefreshRate() const {
    if (!delivered_) {
        return 0;
    }
    // Each delivered refresh brings the figure up to date; only a paused link's run goes on
    // measuring unseen, so only then is the run asked (under its lock, off the refresh path).
    return paused_ && run_ ? 1.0 / run_->currentPeriod() : measuredRefreshRate_;
}

void DisplayLink::deliver(Run& run) {
    const auto [vblank, period] = run.take();
    nextVSync_ = vblank.hostTime + period;
    measuredRefreshRate_ = 1.0 / period;
    vsyncCounter_ = vblank.counter;
    delivered_ = true;
    const std::vector<DisplayLinkVSyncObserver*> snapshot = observers_;
    const std::shared_ptr<bool> alive = alive_;
    for (DisplayLinkVSyncObserver* observer : snapshot) {
        // An observer may remove another, or close the window this link belongs to.
        if (!*alive || run.owner != this) {
            return;
        }
        if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
            continue;
        }
        observer->displayLinkDidVSync(*this);
    }
}

}  // namespace tolvane::output
