#pragma once

#include <string_view>

namespace tolvane::output {

// What an output visibly does. The order matters: a move into `stalled` counts as a change
// only from a state before it.
enum class PlaybackState { expecting, playing, stalled };

// The state's word in the diagnostics.
constexpr std::string_view playbackStateName(PlaybackState state) {
    switch (state) {
        case PlaybackState::expecting:
            return "expecting";
        case PlaybackState::playing:
            return "playing";
        case PlaybackState::stalled:
            return "stalled";
    }
    return "";
}

}  // namespace tolvane::output
