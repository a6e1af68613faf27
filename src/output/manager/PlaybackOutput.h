#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/GScreenInfo.h"
#include "state/GScreenState.h"

namespace tolvane::output {

// The playback server's per-output sequencing values that an output reports back.
struct OutputSequencing {
    std::optional<double> seqclock;        // the clock of this output's last accepted state
    std::optional<std::int64_t> seqrealm;  // the realm last accepted, one for the whole server
};

// What the status page shows of an output's view.
struct OutputDisplayStatus {
    double measuredRefreshRate = 0;  // frames per second
    std::vector<int> renderingSize;  // pixel width, then height; may be empty
    std::optional<std::string> renderStack;
    std::uint64_t presentedFrames = 0;  // pictures put on screen
    std::uint64_t missedRefreshes = 0;  // refreshes whose new picture did not reach the screen
};

// One playback output as the playback server drives it: the server looks outputs up by local
// name, hands them screen states and asks them for their report. The playback manager is the
// real one; tests of the server use a fake. Main thread only.
class PlaybackOutput {
  public:
    virtual ~PlaybackOutput() = default;

    // The output number: 0 for the first output.
    virtual int tag() const = 0;
    // "Mac", "Mac#2", ...: the key under which the server holds the output.
    virtual std::string localName() const = 0;
    // The computer's name, followed by "#2", "#3", ... for every output but the first.
    virtual std::string nodeName() const = 0;
    // The output's view as the status page shows it; none while it has no view.
    virtual std::optional<OutputDisplayStatus> displayStatus() const = 0;

    // Shows what the state asks for; `persist` merges it into the output's stored state.
    virtual void apply(const state::GScreenState& screenState, bool persist) = 0;
    // The same for a state the caller gives up, which a show of many slides need not copy.
    virtual void applyOwned(state::GScreenState&& screenState, bool persist) {
        apply(screenState, persist);
    }
    // The output's report for an announcement.
    virtual state::GScreenInfo screenInfo(const OutputSequencing& sequencing) = 0;
    // Replaces the show by an empty composition, loads it and resets the output, as a reset
    // of the whole player does.
    virtual void showEmptyComposition() = 0;
};

}  // namespace tolvane::output
