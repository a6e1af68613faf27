/*
 * Folds one screen state into an output's look. A copy of the current look takes each field the
 * state carries, and fields the state leaves empty keep their values, so a state can change one
 * setting without touching the rest.
 */
#include "state/PlayerInfoUpdate.h"

namespace tolvane::state {

namespace {
template <class T, class U>
void take(T& field, const std::optional<U>& value) {
    if (value) {
        field = *value;
    }
}
}  // namespace

PlayerInfo updatedPlayerInfo(const PlayerInfo& current, const GScreenState& state) {
    PlayerInfo info = current;
    take(info.curve, state.gamma);
    take(info.fillMode, state.fillMode);
    take(info.layout, state.layout);
    take(info.margins, state.margins);
    take(info.plane, state.skew);
    // The orientation is rebuilt from upright rather than applied to the current one, so the same
    // options sent twice give the same result.
    if (state.orient) {
        info.orientation = model::applying(model::ImageOrientation::up, *state.orient);
    }
    take(info.slice, state.slice);
    take(info.sliceGrid, state.grid);
    // An absent position keeps the current one; nothing here clears a position once it is set.
    if (state.gridPos) {
        info.sliceGridPos = state.gridPos;
    }
    take(info.temperatureShift, state.temp);
    take(info.tintShift, state.tint);
    take(info.saturation, state.saturation);
    take(info.brightness, state.brightness);
    take(info.contrast, state.contrast);
    take(info.vibrance, state.vibrance);
    take(info.videoDelay, state.videoDelay);
    take(info.blurRadius, state.blurRadius);
    // Any version-1 blur type other than lens becomes fog, so a state that carries a blur type
    // never yields BlurType::no.
    if (state.blurType) {
        info.blurType = *state.blurType == model::BlurType_v1::lens ? model::BlurType::lens
                                                                    : model::BlurType::fog;
    }
    take(info.blurBorder, state.blurBorder);
    return info;
}

}  // namespace tolvane::state
