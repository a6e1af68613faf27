#pragma once

#include "model/SettingEnums.h"

namespace tolvane::model {

// A closed range of 32-bit points.
struct GammaRange {
    float lower;
    float upper;
    float clamp(float v) const { return v < lower ? lower : (v > upper ? upper : v); }
};

// The ranges a decoded curve is clamped to.
inline constexpr GammaRange kGammaBlackRange{0.0f, 1.0f};
inline constexpr GammaRange kGammaMiddleRange{0.5f, 1.5f};
inline constexpr GammaRange kGammaWhiteRange{0.0f, 1.0f};

// The black, middle (gamma) and white points of one channel. The default is neutral.
struct GammaValues {
    float black = 0.0f;
    float middle = 1.0f;
    float white = 1.0f;

    // Folds the master curve into this channel, in place, so the final colour filter can work
    // from the three colour channels alone. A neutral master changes nothing.
    void combined(const GammaValues& master);

    bool operator==(const GammaValues&) const = default;
};

// A colour curve: master plus red, green and blue. The default is the neutral curve (relative,
// every channel neutral). Coded as a flat list of 13 numbers.
struct GammaCurve {
    GammaBlendingMode blendingMode = GammaBlendingMode::relative;
    GammaValues master;
    GammaValues red;
    GammaValues green;
    GammaValues blue;

    static GammaCurve neutral() { return {}; }

    bool operator==(const GammaCurve&) const = default;
};

}  // namespace tolvane::model
