#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "output/display/DisplayLinkVSyncObserver.h"
#include "output/display/VBlankSource.h"

namespace tolvane::base {
class MainQueue;
}

namespace tolvane::output {

// Turns the v-blanks of one window's display into one call per refresh on the main thread.
// The v-blank source runs exactly while there are observers: the first addition starts a fresh
// one, the last removal stops it. However late the main thread is, at most one refresh waits
// for it; it then sees the latest v-blank. Each refresh delivered has a counter above the one
// before, also across a stop and start. Main thread only, except where said.
class DisplayLink {
  public:
    using SourceFactory = std::function<std::unique_ptr<VBlankSource>()>;

    // `makeSource` is asked for a new source at every start; `nominalRate` is the refresh rate
    // the window's screen claims.
    DisplayLink(SourceFactory makeSource, double nominalRate, base::MainQueue& mainQueue);
    virtual ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // The newest observer is called first. Adding one already there changes nothing.
    void addObserver(DisplayLinkVSyncObserver& observer);
    // Removing an object that is not an observer is harmless. An observer removed during a
    // refresh is not called in that refresh any more.
    void removeObserver(DisplayLinkVSyncObserver& observer);

    // The window moved to a screen with this nominal rate: the measurement starts over.
    void screenChanged(double nominalRate);

    bool isRunning() const { return static_cast<bool>(run_); }
    // A paused link delivers no refreshes, so that an output with nothing to change costs
    // nothing; its source pauses too where it can (X Present), once the link has measured the
    // display's rate: two windows of about a second of v-blanks in a row agree. Unpausing
    // delivers the next v-blank. The counter of that refresh may skip the v-blanks of the pause.
    void setPaused(bool paused);
    bool isPaused() const { return paused_; }
    // The kind of the running source ("present", "timer"); empty when idle.
    std::string_view sourceKind() const;

    // Values of the refresh being delivered (and of the last one, between refreshes):
    // host-clock seconds of the next refresh, and the v-blank counter of the refresh.
    double nextVSync() const { return nextVSync_; }
    // The rate the display really runs at (Hz), as measured so far, also while paused: an
    // output that paused at its first refreshes goes on measuring; 0 before the first refresh.
    double measuredRefreshRate() const;
    std::uint64_t vsyncCounter() const { return vsyncCounter_; }

  private:
    struct Run;

    void start();
    void stop();
    void deliver(Run& run);

    SourceFactory makeSource_;
    double nominalRate_;
    base::MainQueue& mainQueue_;
    std::vector<DisplayLinkVSyncObserver*> observers_;
    std::shared_ptr<Run> run_;
    std::unique_ptr<VBlankSource> source_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    double nextVSync_ = 0;
    double measuredRefreshRate_ = 0;
    std::uint64_t vsyncCounter_ = 0;
    bool delivered_ = false;
    bool paused_ = false;
};

}  // namespace tolvane::output
