#pragma once

#include <optional>

#include "model/SlideTrack.h"

namespace tolvane::output {

// A player window as the media browser reaches it: it plays one slide chosen on the player
// itself, or, given none, resets to an empty show.
class PlaybackController {
  public:
    virtual ~PlaybackController() = default;
    virtual void playLocally(const std::optional<model::SlideData_v1>& slideData) = 0;
};

}  // namespace tolvane::output
