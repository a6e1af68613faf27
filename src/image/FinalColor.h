#pragma once

#include <array>

namespace tolvane::image {

// Per-channel curve of the final colour stage: c' = max(c ^ pow * mul + add, 0) for red, green
// and blue of the unpremultiplied colour; alpha is kept.
struct FinalColorParameters {
    std::array<float, 3> curvePow{1, 1, 1};
    std::array<float, 3> curveMul{1, 1, 1};
    std::array<float, 3> curveAdd{0, 0, 0};

    bool isIdentity() const {
        return curvePow == std::array<float, 3>{1, 1, 1} &&
               curveMul == std::array<float, 3>{1, 1, 1} &&
               curveAdd == std::array<float, 3>{0, 0, 0};
    }
    bool operator==(const FinalColorParameters&) const = default;
};

// Black, middle and white point of one channel of a colour curve.
struct CurvePoints {
    float black = 0;
    float middle = 1;
    float white = 1;
};

// Combines each of red, green and blue with the master channel, then derives the parameters:
// pow = middle, mul = white - black, add = black. All arithmetic in 32-bit floats.
FinalColorParameters finalColorParameters(const CurvePoints& master, const CurvePoints& red,
                                          const CurvePoints& green, const CurvePoints& blue);
CurvePoints combinedWithMaster(CurvePoints channel, const CurvePoints& master);

}  // namespace tolvane::image
