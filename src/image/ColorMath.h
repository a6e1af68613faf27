#pragma once

#include <array>

#include "image/BlendMode.h"
#include "image/FinalColor.h"
#include "image/Rgba.h"

// Scalar colour formulas of the CPU reference evaluator. The GL backend's shader library
// (gl/ShaderLibrary.cpp) implements exactly the same formulas; keep the two in step.
namespace tolvane::image::color {

using Vec3 = std::array<float, 3>;

Vec3 unpremultiplied(const Rgba& c);
Rgba premultiplied(const Vec3& rgb, float a);

// Extended sRGB transfer: applied to |c| with the sign kept, so values beyond 0...1 survive.
float srgbToLinear(float c);
float linearToSrgb(float c);

// High-dynamic-range video to the working space's linear light, where 1 is the reference
// white of 203 cd/m^2 (BT.2408). PQ: the SMPTE ST 2084 EOTF of each component (10000 cd/m^2
// at 1). HLG: the BT.2100 inverse OETF, then the OOTF of a 1000 cd/m^2 display (system gamma
// 1.2, which puts the 75 % signal at 203 cd/m^2). Signals are clamped to 0...1 first.
float pqToRelative(float signal);
Vec3 hlgToRelative(const Vec3& signal);
// Linear BT.2020 primaries to linear sRGB (BT.709) primaries; colours outside sRGB come out
// negative or above 1.
Vec3 bt2020ToSrgbPrimaries(const Vec3& c);

// The W3C compositing general form for premultiplied colour, with foreground s over
// background b: co = cs (1 - ab) + cb (1 - as) + as ab B(Cb, Cs), ao = as + ab - as ab.
Rgba blend(BlendKernel kernel, const Rgba& s, const Rgba& b);
// B(Cb, Cs) of one mode on unpremultiplied colour.
Vec3 blendFunction(BlendMode mode, const Vec3& cb, const Vec3& cs);

// Rec. 709 luminance weights (linear light), used by vibrance and colour controls.
float luminance709(const Vec3& c);

// Per-channel multiplication (premultiplied colour scales linearly, so no unpremultiply).
Rgba applyGains(const Rgba& c, const Vec3& gains);
// On straight colour u with L = luminance709(u) and s = (max - min) / max clamped to 0...1:
// u' = L + (u - L) * (1 + amount * (1 - s)). Greys stay; muted colours gain the most.
Rgba vibrance(const Rgba& c, float amount);
// On straight colour u with L = luminance709(u): u1 = L + (u - L) * saturation,
// u2 = u1 + brightness, u' = (u2 - 0.5) * contrast + 0.5.
Rgba colorControls(const Rgba& c, float saturation, float brightness, float contrast);
// On straight colour: u' = max(sign(u) |u| ^ pow * mul + add, 0); premultiplied again, so a
// transparent pixel stays transparent whatever the black point.
Rgba finalColor(const Rgba& c, const FinalColorParameters& p);

// A von Kries white balance in linear sRGB. Each neutral (temperature in kelvin, tint) is a
// white point: the Planckian locus in CIE xy (Kim et al. cubic fit, 1667 K to 25000 K), moved
// perpendicular to the locus in CIE 1960 uv by 0.0002 per tint unit (positive: towards green).
// The gains are target white / neutral white per channel (both as linear sRGB of XYZ with
// Y = 1), scaled so that white keeps its Rec. 709 luminance. Equal neutrals give exactly 1.
Vec3 whiteBalanceGains(double neutralKelvin, double neutralTint, double targetKelvin,
                       double targetTint);

// Hue (0...1), saturation and brightness of the usual hexcone model, and back.
Vec3 rgbToHsv(const Vec3& rgb);
Vec3 hsvToRgb(const Vec3& hsv);
std::array<double, 3> rgbToHsvD(double r, double g, double b);
std::array<double, 3> hsvToRgbD(double h, double s, double v);

}  // namespace tolvane::image::color
