#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "playback/PlaybackEnvironment.h"
#include "state/PlaybackDefaults.h"

namespace tolvane::output {

// One frame source of the output as its time-code line shows it.
struct DiagnosticSourceLine {
    float rate = 0;                     // of the layer source: the direction glyph
    std::optional<double> currentTime;  // of its base; none: the dotted placeholder
    std::string layerIdentifier;        // empty without a layer
    std::optional<std::string> layerName;
    std::string baseDescription;  // sourceDescription() of its base
};

// A slide as the diagnostics name it; both texts empty when there is none.
struct DiagnosticSlide {
    std::string identifier;
    std::string name;
};

// Everything the diagnostic text shows, as plain values read on the main thread at one frame
// update. Only the groups whose switch is on need to be filled in.
struct DiagnosticInputs {
    // The state line.
    std::string playbackState;  // "expecting", "playing" or "stalled"
    bool paused = false;
    bool frozen = false;
    bool muted = false;
    std::optional<std::string> waitingReason;
    bool basePrerollFailed = false;  // of the frame source showing the current slide's base
    bool baseIsPrerolled = false;

    // The time-code lines: the overlay layer sources in their order, then the slide queue.
    std::vector<DiagnosticSourceLine> sources;
    std::optional<playback::MediaClock> mediaClock;
    double hostTime = 0;  // seconds of the monotonic host clock

    std::string currentTrack;  // "/id", "/blank", or empty for playback
    DiagnosticSlide currentSlide;
    DiagnosticSlide nextSlideInQueue;

    std::uint64_t vsyncHistory = 0;  // newest refresh in bit 0; set: a new frame came
    std::size_t delayedOutputFrames = 0;
};

// The diagnostic text for the switches in force: empty without a record, otherwise one line
// per item switched on, joined with "\n".
std::string diagnosticText(const std::optional<state::PlaybackDiagnosticOverlay>& switches,
                           const DiagnosticInputs& inputs);

// The first `count` characters (code points) of UTF-8 text.
std::string firstCharacters(const std::string& text, std::size_t count);

}  // namespace tolvane::output
