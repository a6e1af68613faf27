#pragma once

#include <optional>

#include "model/OrientationOptions.h"
#include "model/SettingEnums.h"

namespace tolvane::model {
class Layer;
}
namespace tolvane::state {
struct GScreenState;
}

namespace tolvane::output {

// The settings of an output that a person sets by hand on the player.
struct HandSettings {
    bool mute = false;
    model::ImageOrientation orientation = model::ImageOrientation::up;
    model::FillMode fillMode = model::FillMode::aspectFit;
    // Of the layer the current slide shows; none without one, or while what waits brings
    // another layer whose values are not known before it is applied.
    std::optional<bool> layerLoops;
    std::optional<bool> layerProximityBlackout;

    bool operator==(const HandSettings&) const = default;
};

// What a screen state or a change made on the player does to those settings; empty fields
// leave them.
struct HandSettingsEdit {
    std::optional<bool> mute;
    std::optional<model::ImageOrientation> orientation;
    std::optional<model::FillMode> fillMode;
    // Another layer comes to be shown (another slide or show): the layer's values are the
    // edit's, else not known.
    bool showsAnotherLayer = false;
    std::optional<bool> layerLoops;
    std::optional<bool> layerProximityBlackout;
};

// The hand settings a state sets. Applying the state reads them from here, as does the
// read-back of a state still waiting, so that the two cannot disagree.
HandSettingsEdit handSettingsEdit(const state::GScreenState& state);

// What showing `layer` makes of the hand settings: its own loop and blackout.
HandSettingsEdit showing(const model::Layer& layer);

// `settings` as they stand once `edit` has taken effect.
void fold(HandSettings& settings, const HandSettingsEdit& edit);

}  // namespace tolvane::output
