#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/LayerEnums.h"
#include "model/SettingEnums.h"
#include "model/SlideState.h"

namespace tolvane::model {

// One slide of a slide track, the older flat form of a show: one medium per slide.
struct SlideData_v1 {
    FallbackRawDefault<LayerKind> kind;  // an unknown kind text reads as blank, written back as is
    std::string identifier;
    std::string name;
    std::optional<std::string> trackID;
    std::optional<std::string> mediaIdentifier;
    std::optional<std::string> scalingMode;
    bool loop = false;
    std::optional<bool> proximityBlackout;
    std::optional<double> inTimeTrim;
    std::optional<double> outTimeTrim;
    std::optional<bool> keepStreamAlive;

    bool operator==(const SlideData_v1&) const = default;
};

struct SlideTrackData {
    std::string identifier;
    std::string name;
    std::vector<SlideData_v1> slides;

    bool operator==(const SlideTrackData&) const = default;
};

// A slide record made by the player itself (not decoded): its kind is always a recognised one,
// and its identifier, unless one is given, a new random 7-character identifier.
SlideData_v1 makeSlideData(LayerKind kind, std::string name,
                           std::optional<std::string> identifier = std::nullopt);

// The suffix that turns a slide identifier into the identifier of its one base layer.
inline constexpr const char* kSlideLayerSuffix = "~L";

// The slide record of one track slide: its name, and unless its kind is blank (an unrecognised
// kind counts as blank) one base layer "<identifier>~L" describing the medium.
SlideState makeSlideState(const SlideData_v1& slideData);

}  // namespace tolvane::model
