#include "model/GammaCurve.h"

namespace tolvane::model {

void GammaValues::combined(const GammaValues& master) {
    // All in 32-bit arithmetic, as the filter that consumes these points works in floats.
    white = kGammaWhiteRange.clamp(white * master.white);
    middle = kGammaMiddleRange.clamp((middle + master.middle) - 1.0f);
    black = kGammaBlackRange.clamp(1.0f - (1.0f - master.black) * (1.0f - black));
}

}  // namespace tolvane::model
