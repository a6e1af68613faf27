#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "model/Coalesce.h"
#include "model/GammaCurve.h"
#include "model/LayerEnums.h"
#include "model/LayerGeometry.h"
#include "model/OrientationOptions.h"
#include "model/SettingEnums.h"

namespace tolvane::model {

// The record of one layer (a slide's base layer or a composition overlay). Every field is
// optional: in a pending record an absent field means "no change", in a held one "not set".
// Field order is the order of coding, equality and merging.
struct LayerState {
    std::optional<std::string> name;
    std::optional<std::map<std::string, bool>> visibleOn;  // slide id -> shown (overlays only)
    std::optional<LayerLayout> layout;
    std::optional<LayerRect> rectBox;
    std::optional<LayerPlane> skewBox;
    std::optional<LayerKind> kind;
    std::optional<std::string> media;
    std::optional<Inheritable<FillMode>> fillMode;
    std::optional<OrientationOptions> orient;
    std::optional<LayerBlending> blend;
    std::optional<double> alpha;
    std::optional<LayerTransparency> transparent;
    std::optional<BlurType> blurType;
    std::optional<BlurBorder> blurBorder;
    std::optional<double> blurRadius;
    std::optional<double> temp;
    std::optional<double> tint;
    std::optional<double> saturation;
    std::optional<double> brightness;
    std::optional<double> contrast;
    std::optional<double> vibrance;
    std::optional<GammaCurve> gamma;
    std::optional<std::int64_t> videoDelay;  // milliseconds
    std::optional<LayerPlaybackDirection> play;
    std::optional<double> seek;  // carried and compared, never taken over by a merge
    std::optional<float> rate;
    std::optional<float> volume;
    std::optional<LayerEnding> end;
    std::optional<LayerHiding> hide;
    std::optional<double> inTimeTrim;
    std::optional<double> outTimeTrim;  // negative: counted back from the end
    std::optional<bool> keepStreamAlive;
    std::optional<bool> proximityBlackout;

    // Present fields of `newer` replace the held ones, except `seek`, which a merge never
    // takes over; `visibleOn` merges entry by entry.
    void coalesce(const LayerState& newer);
    void normalize() {}

    bool operator==(const LayerState&) const = default;
};

}  // namespace tolvane::model
