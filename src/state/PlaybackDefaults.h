#pragma once

#include <cstdint>
#include <optional>

#include "base/coding/Coder.h"

namespace tolvane::base {
class UserDefaults;
}

namespace tolvane::state {

// Which items an output's diagnostic overlay shows.
struct PlaybackDiagnosticOverlay {
    std::optional<bool> playbackState;
    std::optional<bool> timeCode;
    std::optional<bool> currentTrack;
    std::optional<bool> currentSlide;
    std::optional<bool> nextSlideInQueue;
    std::optional<bool> vsyncRefresh;
    std::optional<bool> layoutBoxes;

    // The user's own switches: none unless "ShowDiagnosticOverlay" is on, then the seven
    // "ShowDiagnostic..." settings.
    static std::optional<PlaybackDiagnosticOverlay> fromUserDefaults(
        const base::UserDefaults& defaults);
};

// The controller's playback defaults; an absent field falls back to the user's setting.
struct PlaybackDefaults {
    std::optional<std::int64_t> timeout;       // seconds per download; below 1: none
    std::optional<std::int64_t> retry;         // retries per layer; negative: no limit
    std::optional<std::int64_t> ndiReconnect;  // seconds; below 2: no interval
    std::optional<PlaybackDiagnosticOverlay> diagnosticOverlay;
};

base::coding::Value encodeValue(const PlaybackDiagnosticOverlay& overlay);
bool decodeValue(const base::coding::Value& value, PlaybackDiagnosticOverlay& overlay,
                 base::coding::Decoder& d);
base::coding::Value encodeValue(const PlaybackDefaults& defaults);
bool decodeValue(const base::coding::Value& value, PlaybackDefaults& defaults,
                 base::coding::Decoder& d);

}  // namespace tolvane::state
