/*
 * Turns a master curve and three channel curves into the final colour stage's per-channel power,
 * multiplier and offset. The master is merged into each channel first, with the results clamped.
 */
#include "image/FinalColor.h"

#include <algorithm>

namespace tolvane::image {

CurvePoints combinedWithMaster(CurvePoints c, const CurvePoints& m) {
    c.white = std::clamp(c.white * m.white, 0.0f, 1.0f);
    // Middles add as offsets from 1, and black points combine like screen; example: blacks 0.1 and
    // 0.2 give 1 - 0.8 * 0.9 = 0.28.
    c.middle = std::clamp((c.middle + m.middle) - 1.0f, 0.5f, 1.5f);
    c.black = std::clamp(1.0f - (1.0f - m.black) * (1.0f - c.black), 0.0f, 1.0f);
    return c;
}

FinalColorParameters finalColorParameters(const CurvePoints& master, const CurvePoints& red,
                                          const CurvePoints& green, const CurvePoints& blue) {
    FinalColorParameters p;
    const CurvePoints channels[3] = {combinedWithMaster(red, master),
                                     combinedWithMaster(green, master),
                                     combinedWithMaster(blue, master)};
    for (int i = 0; i < 3; ++i) {
        p.curvePow[i] = channels[i].middle;
        // With these values, input 0 maps to black and input 1 maps to white - black + black =
        // white.
        p.curveMul[i] = channels[i].white - channels[i].black;
        p.curveAdd[i] = channels[i].black;
    }
    return p;
}

}  // namespace tolvane::image
