/*
 * Turns a layer's record or an output's look into ProcessingSettings through small sanitizers.
 * Geometry is made finite and clamped to ±1e4, and colour adjustments to ±1e3. Curve points fall
 * back to neutral, and orientations outside 1 to 8 become 1. Fields absent from a layer record
 * take their defaults. Fields an output never sets, such as opacity and blending, keep the
 * struct's defaults.
 */
#include "playback/ProcessingSettings.h"

#include <algorithm>
#include <cmath>

#include "model/OrientationOptions.h"

namespace tolvane::playback {
namespace {

// Boxes, quads and margins are fractions of the canvas (or of half its shorter side). Ten
// thousand canvases away is far beyond anything a screen can show, and keeps every pixel
// coordinate derived from them finite.
constexpr double kGeometryLimit = 1e4;
// Colour adjustments far beyond what any control offers; keeps filtered values finite.
constexpr double kAdjustmentLimit = 1e3;

// Infinities are not finite either, so they take the fallback instead of being clamped.
double finiteOr(double v, double fallback) {
    return std::isfinite(v) ? v : fallback;
}

// For example, geometry(2e5, 0) gives 1e4 and geometry(INFINITY, 0) gives 0. A NaN fallback passes
// through std::clamp unchanged, since both comparisons with NaN are false.
double geometry(double v, double fallback) {
    return std::clamp(finiteOr(v, fallback), -kGeometryLimit, kGeometryLimit);
}

double adjustment(double v, double neutral) {
    return std::clamp(finiteOr(v, neutral), -kAdjustmentLimit, kAdjustmentLimit);
}

model::LayerRect sanitized(const model::LayerRect& r) {
    const model::LayerRect d;
    return {geometry(r.top, d.top), geometry(r.left, d.left), geometry(r.bottom, d.bottom),
            geometry(r.right, d.right)};
}

model::LayerPlane sanitized(const model::LayerPlane& q) {
    // A corner that is not a number makes no quad; the stage then shows nothing, as for any
    // other degenerate quad.
    auto point = [](const model::LayerPlane::Point& p) {
        // An infinite corner coordinate therefore becomes NaN as well.
        return model::LayerPlane::Point{geometry(p.x, NAN), geometry(p.y, NAN)};
    };
    return {point(q.topLeft), point(q.topRight), point(q.bottomLeft), point(q.bottomRight)};
}

state::PlayerMargin sanitized(const state::PlayerMargin& m) {
    return {geometry(m.top, 0), geometry(m.left, 0), geometry(m.bottom, 0), geometry(m.right, 0)};
}

// Each point falls back on its own, so a curve with only a NaN middle keeps its black and white
// points.
image::CurvePoints points(const model::GammaValues& v) {
    const model::GammaValues neutral;
    return {static_cast<float>(finiteOr(v.black, neutral.black)),
            static_cast<float>(finiteOr(v.middle, neutral.middle)),
            static_cast<float>(finiteOr(v.white, neutral.white))};
}

// Only NaN is dropped; every other value, of any size, passes unchanged.
std::optional<double> radius(std::optional<double> r) {
    if (!r || std::isnan(*r)) {
        return std::nullopt;
    }
    return r;
}

int displayOrientation(model::ImageOrientation o) {
    const auto raw = static_cast<int>(o);
    // A value cast from outside the enum's cases shows as orientation 1.
    return raw >= 1 && raw <= 8 ? raw : 1;
}

}  // namespace

image::FinalColorParameters finalColorParameters(const model::GammaCurve& curve) {
    return image::finalColorParameters(points(curve.master), points(curve.red), points(curve.green),
                                       points(curve.blue));
}

ProcessingSettings layerProcessingSettings(const model::LayerState* record,
                                           const state::PlayerInfo& canvas) {
    ProcessingSettings s;
    s.role = ProcessingRole::layer;
    s.fillMode = canvas.fillMode;
    // Set before the record check, so a layer without a record still gets the neutral curve's
    // parameters.
    s.finalColor = finalColorParameters(model::GammaCurve::neutral());
    if (!record) {
        return s;
    }
    const model::LayerState& r = *record;
    s.inputDelayMs = static_cast<double>(r.videoDelay.value_or(0));
    s.transparency = r.transparent.value_or(model::LayerTransparency::normal);
    // The layer's orientation options are applied to the upright orientation, and the result goes
    // through the same 1 to 8 check as an output's.
    s.orientation = displayOrientation(model::applying(
        model::ImageOrientation::up, r.orient.value_or(model::OrientationOptions{})));
    // The switch has no default, so a value outside the three cases leaves the placement at fill.
    switch (r.layout.value_or(model::LayerLayout::fillSpace)) {
        case model::LayerLayout::fillSpace:
            s.placement = Placement::fill;
            break;
        case model::LayerLayout::rectBox:
            s.placement = Placement::rectBox;
            break;
        case model::LayerLayout::skewBox:
            s.placement = Placement::skewBox;
            break;
    }
    // Overrides the canvas's fill mode only when both the field and its inner value are present.
    if (r.fillMode && r.fillMode->value) {
        s.fillMode = *r.fillMode->value;
    }
    s.rectBox = sanitized(r.rectBox.value_or(model::LayerRect::defaultValue()));
    s.skewQuad = sanitized(r.skewBox.value_or(model::LayerPlane::defaultValue()));
    s.blurType = r.blurType.value_or(model::BlurType::no);
    s.blurBorder = r.blurBorder.value_or(model::BlurBorder::stretch);
    s.blurRadius = radius(r.blurRadius);
    // A NaN alpha leaves opacity unset, which reads as opaque. A value of 1.5 becomes 1 and -0.2
    // becomes 0.
    if (r.alpha && !std::isnan(*r.alpha)) {
        s.opacity = std::clamp(*r.alpha, 0.0, 1.0);
    }
    s.temperature = adjustment(r.temp.value_or(0), 0);
    s.tint = adjustment(r.tint.value_or(0), 0);
    s.vibrance = adjustment(r.vibrance.value_or(0), 0);
    // Saturation and contrast are factors whose neutral value is 1, so both their default and
    // their NaN fallback are 1.
    s.saturation = adjustment(r.saturation.value_or(1), 1);
    s.brightness = adjustment(r.brightness.value_or(0), 0);
    s.contrast = adjustment(r.contrast.value_or(1), 1);
    s.finalColor = finalColorParameters(r.gamma.value_or(model::GammaCurve::neutral()));
    s.blending = r.blend.value_or(model::LayerBlending::normal);
    return s;
}

ProcessingSettings outputProcessingSettings(const state::PlayerInfo& look) {
    ProcessingSettings s;
    s.role = ProcessingRole::output;
    s.outputDelayMs = static_cast<double>(look.videoDelay);
    s.orientation = displayOrientation(look.orientation);
    switch (look.layout) {
        case state::CanvasLayout::fillScreen:
            s.placement = Placement::fill;
            break;
        case state::CanvasLayout::marginBox:
            s.placement = Placement::marginBox;
            break;
        case state::CanvasLayout::skewBox:
            s.placement = Placement::skewBox;
            break;
    }
    s.fillMode = look.fillMode;
    // An output has no rectangle box; its margins serve the marginBox placement instead.
    s.skewQuad = sanitized(look.plane);
    s.margins = sanitized(look.margins);
    s.blurType = look.blurType;
    s.blurBorder = look.blurBorder;
    s.blurRadius = radius(look.blurRadius);
    s.temperature = adjustment(look.temperatureShift, 0);
    s.tint = adjustment(look.tintShift, 0);
    s.vibrance = adjustment(look.vibrance, 0);
    s.saturation = adjustment(look.saturation, 1);
    s.brightness = adjustment(look.brightness, 0);
    s.contrast = adjustment(look.contrast, 1);
    s.finalColor = finalColorParameters(look.curve);
    return s;
}

}  // namespace tolvane::playback
