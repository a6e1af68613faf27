#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "media/player/DecodedFrame.h"

namespace tolvane::media {

class PlayerItem;

// Hands out the decoded pictures of one item: which item time a host time maps to, and whether
// that time shows a picture other than the one handed out last. Main thread.
class VideoOutput {
  public:
    // NaN while the item is not the current item of a player.
    double itemTimeForHostTime(double hostTime) const;
    bool hasNewFrameForItemTime(double itemTime);
    // The picture shown at the item time; remembered as the one handed out.
    std::optional<DecodedFrame> copyFrameForItemTime(double itemTime);

  private:
    friend class PlayerItem;
    std::weak_ptr<PlayerItem> item_;
    std::optional<double> lastPts_;
};

}  // namespace tolvane::media
