/*
 * Maps the rotation angle of a display matrix to an image orientation code.
 */
#include "media/player/MediaInfo.h"

#include <cmath>

namespace tolvane::media {

int orientationFromMatrix(double a, double b) {
    // Rounding lets angles near a quarter turn, such as 89.6, match 90.
    const double degrees = std::round(std::atan2(b, a) * 180.0 / M_PI);
    if (degrees == -90) {
        return 8;
    }
    if (degrees == 180) {
        return 3;
    }
    if (degrees == 90) {
        return 6;
    }
    return 1;
}

}  // namespace tolvane::media
