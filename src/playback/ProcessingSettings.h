#pragma once

#include <cstdint>
#include <optional>

#include "image/FinalColor.h"
#include "model/GammaCurve.h"
#include "model/LayerEnums.h"
#include "model/LayerGeometry.h"
#include "model/LayerState.h"
#include "model/SettingEnums.h"
#include "state/PlayerInfo.h"

namespace tolvane::playback {

// Whose frames a processor works on: one layer, or the composite of a whole output.
enum class ProcessingRole { layer, output };

// Where the geometry stage puts the image. A layer fills its space, a rectangle box or a skew
// quad; an output fills the screen, a margin box or a skew quad.
enum class Placement { fill, rectBox, marginBox, skewBox };

// Every value the processing stages read, taken from a layer's record or an output's look, with
// absent values replaced by their defaults and values that could not make a picture (NaN,
// infinities, sizes beyond any screen) replaced or clamped, so the stages never see them.
struct ProcessingSettings {
    ProcessingRole role = ProcessingRole::layer;
    double inputDelayMs = 0;
    double outputDelayMs = 0;
    model::LayerTransparency transparency = model::LayerTransparency::normal;
    // Display orientation 1...8.
    int orientation = 1;
    Placement placement = Placement::fill;
    model::FillMode fillMode = model::FillMode::aspectFit;
    model::LayerRect rectBox;
    model::LayerPlane skewQuad;
    // Fractions of the parent rectangle.
    state::PlayerMargin margins;
    model::BlurType blurType = model::BlurType::no;
    model::BlurBorder blurBorder = model::BlurBorder::stretch;
    std::optional<double> blurRadius;
    // 0...1; none is opaque.
    std::optional<double> opacity;
    double temperature = 0;
    double tint = 0;
    double vibrance = 0;
    double saturation = 1;
    double brightness = 0;
    double contrast = 1;
    image::FinalColorParameters finalColor;
    model::LayerBlending blending = model::LayerBlending::normal;

    bool operator==(const ProcessingSettings&) const = default;
};

// The settings of a layer shown on a canvas with the given look (whose fill mode a layer
// inherits). Without a record every value is its default.
ProcessingSettings layerProcessingSettings(const model::LayerState* record,
                                           const state::PlayerInfo& canvas);

// The settings of an output's composite.
ProcessingSettings outputProcessingSettings(const state::PlayerInfo& look);

// The final colour parameters of a curve, with NaN points read as neutral.
image::FinalColorParameters finalColorParameters(const model::GammaCurve& curve);

}  // namespace tolvane::playback
