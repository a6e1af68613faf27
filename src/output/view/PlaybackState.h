#pragma once

namespace tolvane::output {

// What an output visibly does. The order matters: a move into `stalled` counts as a change
// only from a state before it.
enum class PlaybackState { expecting, playing, stalled };

}  // namespace tolvane::output
