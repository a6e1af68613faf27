#pragma once

#include <algorithm>
#include <cmath>

namespace tolvane::media {

// Maps host time to item time: anchorTime + rate x (host - anchorHost). Re-anchored at every
// rate change, seek and item switch so that rounding never accumulates. Item time stays within
// the item: a player that reaches an end holds there.
struct Timebase {
    double anchorHost = 0;
    double anchorTime = 0;
    double rate = 0;
    double duration = std::nan("");  // NaN or infinite: no upper bound

    double rawTimeAt(double host) const { return anchorTime + rate * (host - anchorHost); }
    double timeAt(double host) const {
        double t = std::max(0.0, rawTimeAt(host));
        if (std::isfinite(duration)) {
            t = std::min(t, duration);
        }
        return t;
    }
};

}  // namespace tolvane::media
