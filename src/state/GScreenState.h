#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/coding/Coder.h"
#include "model/CompositionState.h"
#include "model/GammaCurve.h"
#include "model/GammaCurveCoding.h"
#include "model/LayerGeometry.h"
#include "model/LayerGeometryCoding.h"
#include "model/OrientationOptions.h"
#include "model/SettingEnums.h"
#include "model/SettingEnumsCoding.h"
#include "state/CompositionFileData.h"
#include "state/DisplayMode.h"
#include "state/GLayerState.h"
#include "state/LookEnums.h"
#include "state/PlayerMargin.h"
#include "state/SliceGrid.h"
#include "state/TextSetField.h"

namespace tolvane::state {

// The whole desired state of one output, as the controller sends it and as the player keeps
// it for the resume. Every field is optional: absent means "no change", so records combine
// with coalesce(). A default-constructed record is the empty one; makeDefault() is the record
// a batch starts from.
struct GScreenState {
    std::optional<model::GammaCurve> gamma;
    std::optional<model::ContentMode> content;
    std::optional<model::CompositionState> compstate;
    std::optional<CompositionFileData> composition;
    std::optional<CanvasLayout> layout;
    std::optional<PlayerMargin> margins;
    std::optional<model::LayerPlane> skew;
    std::optional<model::FillMode> fillMode;
    std::optional<model::OrientationOptions> orient;
    std::optional<ScreenSlicing> slice;
    std::optional<SliceGrid> grid;
    std::optional<std::int64_t> gridPos;
    std::optional<double> temp;
    std::optional<double> tint;
    std::optional<double> saturation;
    std::optional<double> brightness;
    std::optional<double> contrast;
    std::optional<double> vibrance;
    std::optional<std::int64_t> videoDelay;  // milliseconds
    std::optional<double> blurRadius;
    std::optional<model::BlurType_v1> blurType;
    std::optional<model::BlurBorder> blurBorder;
    std::optional<bool> mute;
    std::optional<RefreshRate> refreshRate;
    std::optional<DisplayMode> displayMode;
    std::optional<double> screenBrightness;
    std::optional<bool> screenBrightnessApply;
    std::optional<bool> autoDim;
    std::optional<bool> playing;
    std::optional<std::string> trackID;
    std::optional<std::int64_t> slideNumber;  // 1-based
    std::optional<std::string> screenID;
    std::optional<double> seek;  // seconds
    std::optional<std::map<std::string, GLayerState>> layers;
    std::optional<std::string> satbase;
    std::optional<std::string> satname;
    std::optional<double> seqclock;
    std::optional<std::int64_t> seqrealm;
    std::optional<TextSet> run;  // one-shot commands

    // Every field absent except `seqrealm`, which is this process's sequencingRealm().
    static GScreenState makeDefault();

    // Merges a newer record into this one. Present fields of `newer` win, with these rules on
    // top: a new composition payload drops the held slide number and seek (they belonged to
    // the old show), a new slide number drops the held seek, layer entries are replaced one by
    // one, the composition record merges by its own rule and, once one is held, a payload no
    // longer replaces the held one; one-shot commands accumulate.
    void coalesce(const GScreenState& newer);
    // The same for a record the caller gives up: its show payload and its composition record
    // are taken over instead of copied.
    void coalesce(GScreenState&& newer);

    // Field by field; numbers by IEEE comparison, display modes by their own equality.
    bool operator==(const GScreenState&) const = default;
};

base::coding::Value encodeValue(const GScreenState& state);
bool decodeValue(const base::coding::Value& value, GScreenState& state, base::coding::Decoder& d);

}  // namespace tolvane::state
