/*
 * Implements the CPU reference's scalar colour formulas: premultiply conversions, the extended
 * sRGB and HDR transfer functions, the blend modes, the per-pixel adjustments, a white balance
 * built on the Planckian locus, and HSV conversion. Vibrance, colour controls and the final curve
 * unpremultiply, work on straight colour and premultiply again with the same alpha, while the
 * gains scale premultiplied colour directly. blend uses closed premultiplied forms for seven modes
 * and otherwise goes through blendFunction, whose non-separable modes rely on the private
 * luminance, saturation and clipping helpers. The white balance runs planckian, neutralPoint and
 * linearSrgbOfWhite for each neutral and then divides the two whites.
 */
#include "image/ColorMath.h"

#include <algorithm>
#include <cmath>

namespace tolvane::image::color {

Vec3 unpremultiplied(const Rgba& c) {
    // Zero or negative alpha gives black instead of dividing by zero; premultiplied() with that
    // alpha turns any colour back into transparent black anyway.
    if (c.a <= 0) {
        return {0, 0, 0};
    }
    return {c.r / c.a, c.g / c.a, c.b / c.a};
}

Rgba premultiplied(const Vec3& rgb, float a) {
    return {rgb[0] * a, rgb[1] * a, rgb[2] * a, a};
}

float srgbToLinear(float c) {
    float x = std::abs(c);
    // Example: 0.5 gives ((0.5 + 0.055) / 1.055)^2.4, about 0.214, and -0.5 gives -0.214.
    float y = x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
    return std::copysign(y, c);
}

float linearToSrgb(float c) {
    float x = std::abs(c);
    // The threshold 0.0031308 is close to 0.04045 / 12.92, so the two branches meet where
    // srgbToLinear's do, and 0.214 maps back to about 0.5.
    float y = x <= 0.0031308f ? x * 12.92f : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
    return std::copysign(y, c);
}

float pqToRelative(float signal) {
    constexpr float m1 = 2610.0f / 16384.0f, m2 = 2523.0f / 4096.0f * 128.0f;
    constexpr float c1 = 3424.0f / 4096.0f, c2 = 2413.0f / 4096.0f * 32.0f,
                    c3 = 2392.0f / 4096.0f * 32.0f;
    const float p = std::pow(std::clamp(signal, 0.0f, 1.0f), 1.0f / m2);
    // The max with 0 keeps signals below the curve's foot at 0 instead of raising a negative base
    // to a power; at signal 1, p is 1 and the quotient is about 1, so the result is 10000 / 203,
    // about 49.3.
    const float y = std::pow(std::max(p - c1, 0.0f) / (c2 - c3 * p), 1.0f / m1);
    return y * (10000.0f / 203.0f);
}

Vec3 hlgToRelative(const Vec3& signal) {
    constexpr float a = 0.17883277f, b = 0.28466892f, c = 0.55991073f;
    Vec3 scene;
    for (int i = 0; i < 3; ++i) {
        const float e = std::clamp(signal[i], 0.0f, 1.0f);
        // The branches meet at e = 0.5, where both give 1/12, so the inverse OETF is continuous.
        scene[i] = e <= 0.5f ? e * e / 3.0f : (std::exp((e - c) / a) + b) / 12.0f;
    }
    // BT.2020 luminance weights; since every channel was clamped to 0 or more, ys is never
    // negative and zero luminance gives black.
    const float ys = 0.2627f * scene[0] + 0.6780f * scene[1] + 0.0593f * scene[2];
    const float gain = ys > 0 ? std::pow(ys, 0.2f) * (1000.0f / 203.0f) : 0.0f;
    return {scene[0] * gain, scene[1] * gain, scene[2] * gain};
}

Vec3 bt2020ToSrgbPrimaries(const Vec3& c) {
    // Each row sums to 1, so white (1, 1, 1) stays white in the new primaries.
    return {1.660491f * c[0] - 0.587641f * c[1] - 0.072850f * c[2],
            -0.124550f * c[0] + 1.132900f * c[1] - 0.008349f * c[2],
            -0.018151f * c[0] - 0.100579f * c[1] + 1.118730f * c[2]};
}

namespace {

// These weights belong to the non-separable blend modes and differ from luminance709, which the
// adjustments use.
float lum(const Vec3& c) {
    return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2];
}

// Scales the channels towards their luminance l until they fit 0...1, keeping l; for example (1.2,
// 0.9, 0.9) with l = 0.99 has x = 1.2 and becomes about (1, 0.99 - 0.09 * 0.048, ...), the other
// channels moving towards l by the same factor.
Vec3 clipColor(Vec3 c) {
    float l = lum(c);
    float n = std::min({c[0], c[1], c[2]});
    float x = std::max({c[0], c[1], c[2]});
    if (n < 0) {
        for (float& v : c) {
            v = l + (v - l) * l / (l - n);
        }
    }
    if (x > 1) {
        for (float& v : c) {
            v = l + (v - l) * (1 - l) / (x - l);
        }
    }
    return c;
}

Vec3 setLum(Vec3 c, float l) {
    // Adds the same offset to every channel, which moves luminance by exactly d because the
    // weights sum to 1, then clips back into range.
    float d = l - lum(c);
    for (float& v : c) {
        v += d;
    }
    return clipColor(c);
}

float sat(const Vec3& c) {
    return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}

Vec3 setSat(const Vec3& c, float s) {
    float mn = std::min({c[0], c[1], c[2]});
    float mx = std::max({c[0], c[1], c[2]});
    // Near-greys count as grey: stretching a hue of less than a thousandth to full saturation
    // would turn rounding noise into colour.
    if (mx - mn <= 1e-3f) {
        return {0, 0, 0};
    }
    // The smallest channel becomes 0 and the largest becomes s, and the middle one keeps its
    // relative place between them.
    return {(c[0] - mn) * s / (mx - mn), (c[1] - mn) * s / (mx - mn), (c[2] - mn) * s / (mx - mn)};
}

// cb is the background and cs the source channel, both unpremultiplied.
float separable(BlendMode mode, float cb, float cs) {
    switch (mode) {
        case BlendMode::normal:
            return cs;
        case BlendMode::darken:
            return std::min(cb, cs);
        case BlendMode::multiply:
            return cb * cs;
        case BlendMode::colorBurn:
            // Handles the end values before dividing, so that cs = 0 never divides by zero.
            if (cb >= 1)
                return 1;
            if (cs <= 0)
                return 0;
            return 1 - std::min(1.0f, (1 - cb) / cs);
        case BlendMode::linearBurn:
            return std::max(0.0f, cb + cs - 1);
        case BlendMode::lighten:
            return std::max(cb, cs);
        case BlendMode::screen:
            return cb + cs - cb * cs;
        case BlendMode::colorDodge:
            // Handles black backgrounds and full sources before dividing by 1 - cs.
            if (cb <= 0)
                return 0;
            if (cs >= 1)
                return 1;
            return std::min(1.0f, cb / (1 - cs));
        case BlendMode::overlay:
            // hard light with the layers swapped
            return cb <= 0.5f ? cs * 2 * cb : cs + (2 * cb - 1) - cs * (2 * cb - 1);
        case BlendMode::softLight: {
            if (cs <= 0.5f) {
                return cb - (1 - 2 * cs) * cb * (1 - cb);
            }
            // d is the cubic below a quarter and the square root above it; the max with 0 stops a
            // negative cb from reaching sqrt.
            float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(std::max(cb, 0.0f));
            return cb + (2 * cs - 1) * (d - cb);
        }
        case BlendMode::hardLight:
            return cs <= 0.5f ? cb * 2 * cs : cb + (2 * cs - 1) - cb * (2 * cs - 1);
        case BlendMode::pinLight:
            return cs <= 0.5f ? std::min(cb, 2 * cs) : std::max(cb, 2 * cs - 1);
        case BlendMode::hardMix:
            // Every result is 0 or 1: channels whose sum reaches 1 saturate.
            return cb + cs >= 1 ? 1.0f : 0.0f;
        case BlendMode::difference:
            return std::abs(cb - cs);
        case BlendMode::exclusion:
            return cb + cs - 2 * cb * cs;
        case BlendMode::subtract:
            return std::max(0.0f, cb - cs);
        case BlendMode::divide:
            // Dividing by a zero source gives 0 for a black background and 1 otherwise.
            if (cs <= 0)
                return cb <= 0 ? 0.0f : 1.0f;
            return std::min(1.0f, cb / cs);
        default:
            // Any mode not listed here blends like normal.
            return cs;
    }
}

}  // namespace

float luminance709(const Vec3& c) {
    return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
}

Vec3 blendFunction(BlendMode mode, const Vec3& cb, const Vec3& cs) {
    switch (mode) {
        case BlendMode::darkerColor:
            // On equal luminance the background is kept.
            return lum(cs) < lum(cb) ? cs : cb;
        case BlendMode::lighterColor:
            return lum(cs) > lum(cb) ? cs : cb;
        case BlendMode::hue:
            return setLum(setSat(cs, sat(cb)), lum(cb));
        case BlendMode::saturation:
            return setLum(setSat(cb, sat(cs)), lum(cb));
        case BlendMode::color:
            return setLum(cs, lum(cb));
        case BlendMode::luminosity:
            return setLum(cb, lum(cs));
        default:
            return {separable(mode, cb[0], cs[0]), separable(mode, cb[1], cs[1]),
                    separable(mode, cb[2], cs[2])};
    }
}

Rgba blend(BlendKernel kernel, const Rgba& s, const Rgba& b) {
    if (kernel == BlendKernel::sourceIn) {
        // The source masked by the background's alpha; the background's colour is not used.
        return {s.r * b.a, s.g * b.a, s.b * b.a, s.a * b.a};
    }
    if (kernel == BlendKernel::destinationIn) {
        return {b.r * s.a, b.g * s.a, b.b * s.a, b.a * s.a};
    }
    // Any other kernel is read as the BlendMode with the same underlying value.
    const auto mode = static_cast<BlendMode>(kernel);
    // Modes whose general form simplifies without unpremultiplying (identical algebraically;
    // cheaper, and the GL library uses the same forms).
    auto closed = [&](auto f) {
        return Rgba{f(s.r, b.r), f(s.g, b.g), f(s.b, b.b), s.a + b.a - s.a * b.a};
    };
    switch (mode) {
        case BlendMode::normal:
            // Source-over: the general form with B = Cs reduces to cs + cb (1 - as).
            return closed([&](float cs, float cb) { return cs + cb * (1 - s.a); });
        case BlendMode::multiply:
            return closed(
                [&](float cs, float cb) { return cs * (1 - b.a) + cb * (1 - s.a) + cs * cb; });
        case BlendMode::screen:
            return closed([](float cs, float cb) { return cs + cb - cs * cb; });
        case BlendMode::darken:
            return closed(
                [&](float cs, float cb) { return cs + cb - std::max(b.a * cs, s.a * cb); });
        case BlendMode::lighten:
            return closed(
                [&](float cs, float cb) { return cs + cb - std::min(b.a * cs, s.a * cb); });
        case BlendMode::difference:
            return closed(
                [&](float cs, float cb) { return cs + cb - 2 * std::min(b.a * cs, s.a * cb); });
        case BlendMode::exclusion:
            return closed([](float cs, float cb) { return cs + cb - 2 * cs * cb; });
        default:
            break;
    }
    // blendFunction takes the background first; when either alpha is 0, k is 0, so the black that
    // unpremultiplied() returns for transparency has no effect.
    const Vec3 B = blendFunction(mode, unpremultiplied(b), unpremultiplied(s));
    const float k = s.a * b.a;
    return {s.r * (1 - b.a) + b.r * (1 - s.a) + k * B[0],
            s.g * (1 - b.a) + b.g * (1 - s.a) + k * B[1],
            s.b * (1 - b.a) + b.b * (1 - s.a) + k * B[2], s.a + b.a - s.a * b.a};
}

Rgba applyGains(const Rgba& c, const Vec3& g) {
    return {c.r * g[0], c.g * g[1], c.b * g[2], c.a};
}

Rgba vibrance(const Rgba& c, float amount) {
    Vec3 u = unpremultiplied(c);
    float l = luminance709(u);
    float mx = std::max({u[0], u[1], u[2]});
    float mn = std::min({u[0], u[1], u[2]});
    // HSV saturation, with mx <= 0 treated as grey so nothing divides by zero; example: u = (0.5,
    // 0.25, 0.25) gives s = 0.5, so amount 1 gives k = 1.5.
    float s = mx > 0 ? std::clamp((mx - mn) / mx, 0.0f, 1.0f) : 0.0f;
    float k = 1 + amount * (1 - s);
    for (float& v : u) {
        v = l + (v - l) * k;
    }
    return premultiplied(u, c.a);
}

Rgba colorControls(const Rgba& c, float saturation, float brightness, float contrast) {
    Vec3 u = unpremultiplied(c);
    float l = luminance709(u);
    for (float& v : u) {
        v = l + (v - l) * saturation;
        v += brightness;
        v = (v - 0.5f) * contrast + 0.5f;
    }
    return premultiplied(u, c.a);
}

Rgba finalColor(const Rgba& c, const FinalColorParameters& p) {
    Vec3 u = unpremultiplied(c);
    for (int i = 0; i < 3; ++i) {
        // Taking the power of |u| and restoring the sign avoids NaN from a negative base with a
        // fractional exponent.
        float powered = std::copysign(std::pow(std::abs(u[i]), p.curvePow[i]), u[i]);
        u[i] = std::max(powered * p.curveMul[i] + p.curveAdd[i], 0.0f);
    }
    return premultiplied(u, c.a);
}

namespace {

struct Xy {
    double x, y;
};

// Planckian locus in CIE 1931 xy (Kim et al. cubic approximation, 1667 K to 25000 K).
Xy planckian(double t) {
    // Temperatures outside the fit's range give the colour of the nearest end.
    t = std::clamp(t, 1667.0, 25000.0);
    double x;
    if (t <= 4000) {
        x = -0.2661239e9 / (t * t * t) - 0.2343589e6 / (t * t) + 0.8776956e3 / t + 0.179910;
    } else {
        x = -3.0258469e9 / (t * t * t) + 2.1070379e6 / (t * t) + 0.2226347e3 / t + 0.240390;
    }
    double y;
    if (t <= 2222) {
        y = -1.1063814 * x * x * x - 1.34811020 * x * x + 2.18555832 * x - 0.20219683;
    } else if (t <= 4000) {
        y = -0.9549476 * x * x * x - 1.37418593 * x * x + 2.09137015 * x - 0.16748867;
    } else {
        y = 3.0817580 * x * x * x - 5.87338670 * x * x + 3.75112997 * x - 0.37001483;
    }
    return {x, y};
}

// A neutral off the locus: tint moves it perpendicular to the locus in CIE 1960 uv, by
// 0.0002 per unit (positive towards green).
Xy neutralPoint(double kelvin, double tint) {
    auto toUv = [](Xy p) {
        double d = -2 * p.x + 12 * p.y + 3;
        return Xy{4 * p.x / d, 6 * p.y / d};
    };
    Xy uv = toUv(planckian(kelvin));
    if (tint != 0) {
        // The tangent of the locus comes from a difference over 100 K centred on kelvin, and its
        // normal is (-dv, du).
        Xy a = toUv(planckian(kelvin - 50)), b = toUv(planckian(kelvin + 50));
        double du = b.x - a.x, dv = b.y - a.y;
        double len = std::hypot(du, dv);
        double nu = -dv / len, nv = du / len;
        // Flips the normal to point towards larger v, which is the direction that positive tint
        // takes.
        if (nv < 0) {
            nu = -nu;
            nv = -nv;
        }
        uv.x += nu * tint * 0.0002;
        uv.y += nv * tint * 0.0002;
    }
    // Converts CIE 1960 uv back to xy, the inverse of toUv.
    double d = 2 * uv.x - 8 * uv.y + 4;
    return {3 * uv.x / d, 2 * uv.y / d};
}

std::array<double, 3> linearSrgbOfWhite(Xy p) {
    // XYZ of the white point at Y = 1, then the standard XYZ to linear sRGB matrix.
    double X = p.x / p.y, Y = 1, Z = (1 - p.x - p.y) / p.y;
    return {3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z,
            -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z,
            0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z};
}

}  // namespace

Vec3 whiteBalanceGains(double neutralKelvin, double neutralTint, double targetKelvin,
                       double targetTint) {
    if (neutralKelvin == targetKelvin && neutralTint == targetTint) {
        return {1, 1, 1};
    }
    auto from = linearSrgbOfWhite(neutralPoint(neutralKelvin, neutralTint));
    auto to = linearSrgbOfWhite(neutralPoint(targetKelvin, targetTint));
    std::array<double, 3> g{};
    for (int i = 0; i < 3; ++i) {
        // A channel of the neutral white that is nearly zero gets gain 1 instead of an enormous or
        // infinite ratio.
        g[i] = from[i] > 1e-6 ? to[i] / from[i] : 1.0;
    }
    // Dividing by l makes luminance709 of the gains 1, so white (1, 1, 1) keeps its luminance
    // after the balance.
    double l = 0.2126 * g[0] + 0.7152 * g[1] + 0.0722 * g[2];
    return {static_cast<float>(g[0] / l), static_cast<float>(g[1] / l),
            static_cast<float>(g[2] / l)};
}

std::array<double, 3> rgbToHsvD(double r, double g, double b) {
    double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double d = mx - mn;
    double h = 0;
    if (d > 0) {
        if (mx == r) {
            h = (g - b) / d;
            // Wraps the red sector's negative part; example: (1, 0, 0.5) gives h = -0.5 + 6 = 5.5,
            // so the hue is 5.5 / 6, about 0.917.
            if (h < 0)
                h += 6;
        } else if (mx == g) {
            h = (b - r) / d + 2;
        } else {
            h = (r - g) / d + 4;
        }
        h /= 6;
    }
    // Black gets saturation 0, and its hue stays 0 because d is 0.
    double s = mx > 0 ? d / mx : 0;
    return {h, s, mx};
}

std::array<double, 3> hsvToRgbD(double h, double s, double v) {
    // Wraps any hue into 0...1, so -0.25 is read as 0.75.
    h = h - std::floor(h);
    double hh = h * 6;
    // For a tiny negative h, h - floor(h) can round to exactly 1, which makes hh 6; the % 6 turns
    // that into sector 0, where f is 0 and the result is (v, p, p), pure red hue.
    int i = static_cast<int>(std::floor(hh)) % 6;
    double f = hh - std::floor(hh);
    double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
        case 0:
            return {v, t, p};
        case 1:
            return {q, v, p};
        case 2:
            return {p, v, t};
        case 3:
            return {p, q, v};
        case 4:
            return {t, p, v};
        default:
            return {v, p, q};
    }
}

Vec3 rgbToHsv(const Vec3& c) {
    auto h = rgbToHsvD(c[0], c[1], c[2]);
    // Float forms of the double-precision conversions.
    return {static_cast<float>(h[0]), static_cast<float>(h[1]), static_cast<float>(h[2])};
}

Vec3 hsvToRgb(const Vec3& c) {
    auto r = hsvToRgbD(c[0], c[1], c[2]);
    return {static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2])};
}

}  // namespace tolvane::image::color
