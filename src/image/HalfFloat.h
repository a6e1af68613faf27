/*
 * Converts between IEEE half-precision bit patterns and float by moving the sign, rebiasing the
 * exponent between bias 15 and bias 127, and shifting the mantissa between 10 and 23 bits, with
 * separate paths for zero, subnormals, and infinity or NaN. For example, 1.0f (0x3f800000) >> 13
 * is 0x1fc00, and subtracting 112 << 10 gives 0x3c00.
 */
#pragma once

#include <cstdint>
#include <cstring>

namespace tolvane::image {

inline float halfToFloat(std::uint16_t h) {
    const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000) << 16;
    std::uint32_t exp = (h >> 10) & 0x1f;
    std::uint32_t mant = h & 0x3ff;
    std::uint32_t bits;
    if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else {
            // subnormal: renormalise
            exp = 127 - 15 + 1;
            // Shifts until the implicit bit reaches bit 10. For mant = 1 this takes ten shifts and
            // ends at exp 103, which is 2^-24, the smallest half subnormal.
            while ((mant & 0x400) == 0) {
                mant <<= 1;
                --exp;
            }
            mant &= 0x3ff;
            bits = sign | (exp << 23) | (mant << 13);
        }
    } else if (exp == 31) {
        bits = sign | 0x7f800000 | (mant << 13);
    } else {
        bits = sign | ((exp + 127 - 15) << 23) | (mant << 13);
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Round to nearest even; overflow goes to infinity, NaN stays NaN.
inline std::uint16_t floatToHalf(float f) {
    std::uint32_t x;
    std::memcpy(&x, &f, sizeof x);
    const std::uint16_t sign = static_cast<std::uint16_t>((x >> 16) & 0x8000);
    const std::uint32_t absx = x & 0x7fffffff;
    if (absx >= 0x7f800000) {
        // A NaN keeps the quiet bit 0x200 but not its payload.
        return sign | 0x7c00 | (absx > 0x7f800000 ? 0x200 : 0);
    }
    if (absx >= 0x477ff000) {  // rounds to >= 65520
        return sign | 0x7c00;
    }
    // 0x38800000 is 2^-14, the smallest normal half. Anything below 0x33000000 (2^-25) rounds to
    // zero, and exactly 2^-25 ties to the even value 0.
    if (absx < 0x38800000) {  // subnormal half or zero
        if (absx < 0x33000000) {
            return sign;
        }
        const std::uint32_t e = absx >> 23;
        const std::uint32_t m = (absx & 0x7fffff) | 0x800000;
        // Half subnormals count in units of 2^-24, so the float mantissa shifts right by 126 - e,
        // which is 14 to 24 here. A carry into bit 10 gives the smallest normal half, which is
        // still the right pattern.
        const std::uint32_t s = 126 - e;
        std::uint32_t half = m >> s;
        const std::uint32_t rem = m & ((1u << s) - 1);
        const std::uint32_t mid = 1u << (s - 1);
        if (rem > mid || (rem == mid && (half & 1))) {
            ++half;
        }
        return sign | static_cast<std::uint16_t>(half);
    }
    std::uint32_t half = ((absx >> 13) - ((127 - 15) << 10));
    const std::uint32_t rem = absx & 0x1fff;
    if (rem > 0x1000 || (rem == 0x1000 && (half & 1))) {
        ++half;
    }
    return sign | static_cast<std::uint16_t>(half);
}

}  // namespace tolvane::image
