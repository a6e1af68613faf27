#pragma once

#include <array>
#include <cmath>

// The signals of high-dynamic-range video, computed the way an encoder does (the inverse of
// what the renderers apply), so tests can make frames of a known light.
namespace tolvane::image::testing {

// Inverse of the PQ EOTF: cd/m^2 to signal.
inline double pqSignal(double nits) {
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
    const double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
    const double y = std::pow(nits / 10000, m1);
    return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}

// Display light (cd/m^2, BT.2020 primaries) to HLG signal on a 1000 cd/m^2 display: the
// inverse OOTF (system gamma 1.2), then the OETF.
inline std::array<double, 3> hlgSignal(std::array<double, 3> nits) {
    const double yd = 0.2627 * nits[0] + 0.6780 * nits[1] + 0.0593 * nits[2];
    const double ys = std::pow(yd / 1000, 1 / 1.2);
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i) {
        const double e = nits[i] / 1000 / std::pow(ys, 0.2);
        const double a = 0.17883277, b = 0.28466892, c = 0.55991073;
        out[i] = e <= 1.0 / 12 ? std::sqrt(3 * e) : a * std::log(12 * e - b) + c;
    }
    return out;
}

// BT.2020 R'G'B' to 10-bit limited-range Y'CbCr codes.
inline std::array<int, 3> bt2020Codes(std::array<double, 3> rgb) {
    const double kr = 0.2627, kb = 0.0593, kg = 1 - kr - kb;
    const double y = kr * rgb[0] + kg * rgb[1] + kb * rgb[2];
    const double cb = (rgb[2] - y) / (2 * (1 - kb)), cr = (rgb[0] - y) / (2 * (1 - kr));
    return {static_cast<int>(std::lround(64 + 876 * y)),
            static_cast<int>(std::lround(512 + 896 * cb)),
            static_cast<int>(std::lround(512 + 896 * cr))};
}

// A BT.2020 red of (0.86, 0.12, 0.12) times the reference white of 203 cd/m^2 lies outside
// sRGB: its linear sRGB value is (1.3494, 0.0280, 0.1066), encoded (1.1396, 0.1830, 0.3601).
inline constexpr std::array<double, 3> kRedAtReferenceWhite{0.86 * 203, 0.12 * 203, 0.12 * 203};
inline constexpr std::array<float, 3> kRedInWorkingSpace{1.1396f, 0.1830f, 0.3601f};

}  // namespace tolvane::image::testing
