#pragma once

#include <functional>
#include <memory>
#include <string>

#include "output/overlay/DiagnosticText.h"

namespace tolvane::media {
class PlayerItem;
}
namespace tolvane::model {
class Slide;
}
namespace tolvane::playback {
class FrameSource;
class FrameSourceCompositing;
}  // namespace tolvane::playback

namespace tolvane::output {

// Short description of a frame source for the diagnostics: its type name and address in angle
// brackets ("<FrameSourceAVQueue: 0x5581c0a3e2f0>"); empty for none.
std::string sourceDescription(const playback::FrameSource* source);

// The slide that the slide queue tagged on one of its queued player items; none when untagged.
// Left empty, the slide queue of the tree is asked.
using SlideOfQueuedItem =
    std::function<std::shared_ptr<model::Slide>(const std::shared_ptr<media::PlayerItem>&)>;

// Fills in what the diagnostic items switched on in `switches` show of an output's frame-source
// tree (`root`: the output's root source; none reads as an output without sources): the base
// status of the state line, the time-code lines, the current and next slide and the delayed
// frames. The output's own values (state, flags, track, history, clock) are the caller's.
void readFrameSourceTree(DiagnosticInputs& inputs, const state::PlaybackDiagnosticOverlay& switches,
                         playback::FrameSourceCompositing* root,
                         const SlideOfQueuedItem& slideOfQueuedItem = {});

}  // namespace tolvane::output
