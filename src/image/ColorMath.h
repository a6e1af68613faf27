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

// The W3C compositing general form for premultiplied colour, with foreground s over
// background b: co = cs (1 - ab) + cb (1 - as) + as ab B(Cb, Cs), ao = as + ab - as ab.
Rgba blend(BlendKernel kernel, const Rgba& s, const Rgba& b);
// B(Cb, Cs) of one mode on unpremultiplied colour.
Vec3 blendFunction(BlendMode mode, const Vec3& cb, const Vec3& cs);

// Rec. 709 luminance weights (linear light), used by vibrance and colour controls.
float luminance709(const Vec3& c);

Rgba applyGains(const Rgba& c, const Vec3& gains);
Rgba vibrance(const Rgba& c, float amount);
Rgba colorControls(const Rgba& c, float saturation, float brightness, float contrast);
Rgba finalColor(const Rgba& c, const FinalColorParameters& p);

// Gains of a white balance that maps the neutral (temperature in kelvin, tint) onto the
// target neutral, normalised so that white keeps its luminance.
Vec3 whiteBalanceGains(double neutralKelvin, double neutralTint, double targetKelvin,
                       double targetTint);

// Hue (0...1), saturation and brightness of the usual hexcone model, and back.
Vec3 rgbToHsv(const Vec3& rgb);
Vec3 hsvToRgb(const Vec3& hsv);
std::array<double, 3> rgbToHsvD(double r, double g, double b);
std::array<double, 3> hsvToRgbD(double h, double s, double v);

}  // namespace tolvane::image::color
