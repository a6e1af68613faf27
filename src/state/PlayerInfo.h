#pragma once

#include <cstdint>
#include <optional>

#include "model/GammaCurve.h"
#include "model/LayerGeometry.h"
#include "model/OrientationOptions.h"
#include "model/SettingEnums.h"
#include "state/LookEnums.h"
#include "state/PlayerMargin.h"
#include "state/SliceGrid.h"

namespace tolvane::state {

// The look of one output's screen: orientation, colour, layout on the canvas, slicing,
// adjustments, blur and delay. Lives only in memory; each output starts from the default and
// changes field by field as screen states arrive.
struct PlayerInfo {
    model::ImageOrientation orientation = model::ImageOrientation::up;
    model::GammaCurve curve = model::GammaCurve::neutral();
    model::FillMode fillMode = model::FillMode::aspectFit;
    CanvasLayout layout = CanvasLayout::fillScreen;
    PlayerMargin margins = PlayerMargin::defaultValue();
    model::LayerPlane plane = model::LayerPlane::defaultValue();
    ScreenSlicing slice = ScreenSlicing::no;
    SliceGrid sliceGrid = SliceGrid::defaultValue();
    std::optional<std::int64_t> sliceGridPos;
    double temperatureShift = 0;
    double tintShift = 0;
    double saturation = 1;
    double brightness = 0;
    double contrast = 1;
    double vibrance = 0;
    std::int64_t videoDelay = 0;  // milliseconds
    model::BlurType blurType = model::BlurType::no;
    model::BlurBorder blurBorder = model::BlurBorder::stretch;
    double blurRadius = 0;

    static const PlayerInfo& defaultValue();

    // Field by field; numbers by IEEE comparison, so a NaN makes two looks unequal and 0
    // equals -0.
    bool operator==(const PlayerInfo&) const = default;
};

}  // namespace tolvane::state
