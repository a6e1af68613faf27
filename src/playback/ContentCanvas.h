#pragma once

#include "image/Geometry.h"
#include "state/PlayerInfo.h"

namespace tolvane::playback {

// The rectangle an output's content is laid out in, for a screen covering `screen` (output
// pixels, origin at the lower left) with the look `look`: narrowed by the margins of a margin
// box, turned a quarter for the orientations that need it, and, for a screen that is one cell
// of a slicing grid, the whole grid placed so that this screen's cell covers the screen.
image::Rect contentRect(const image::Rect& screen, const state::PlayerInfo& look);

}  // namespace tolvane::playback
