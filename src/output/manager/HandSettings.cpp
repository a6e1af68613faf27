#include "output/manager/HandSettings.h"

#include "model/Layer.h"
#include "state/GScreenState.h"

namespace tolvane::output {

HandSettingsEdit handSettingsEdit(const state::GScreenState& s) {
    HandSettingsEdit edit;
    edit.mute = s.mute;
    if (s.orient) {
        edit.orientation = model::applying(model::ImageOrientation::up, *s.orient);
    }
    edit.fillMode = s.fillMode;
    // Another show, slide or track, or the same layer's record changed: known once applied.
    edit.showsAnotherLayer = s.compstate || s.composition || s.slideNumber || s.trackID;
    return edit;
}

HandSettingsEdit showing(const model::Layer& layer) {
    return {.showsAnotherLayer = true,
            .layerLoops = layer.ending() == model::LayerEnding::loop,
            .layerProximityBlackout = layer.state().proximityBlackout.value_or(false)};
}

void fold(HandSettings& settings, const HandSettingsEdit& edit) {
    if (edit.mute) {
        settings.mute = *edit.mute;
    }
    if (edit.orientation) {
        settings.orientation = *edit.orientation;
    }
    if (edit.fillMode) {
        settings.fillMode = *edit.fillMode;
    }
    // The layer that comes replaces the values of the one before; its own follow.
    if (edit.showsAnotherLayer) {
        settings.layerLoops.reset();
        settings.layerProximityBlackout.reset();
    }
    if (edit.layerLoops) {
        settings.layerLoops = edit.layerLoops;
    }
    if (edit.layerProximityBlackout) {
        settings.layerProximityBlackout = edit.layerProximityBlackout;
    }
}

}  // namespace tolvane::output
