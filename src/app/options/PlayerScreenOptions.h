#pragma once

#include <optional>

#include "model/OrientationOptions.h"
#include "model/SettingEnums.h"

namespace tolvane::app {

// The values of the player that the screen options panel acts on: the live ones, with the
// changes that wait behind a show being prepared already counted, so that a toggle builds on
// the changes made before it. Main thread only.
class PlayerScreenOptions {
  public:
    virtual ~PlayerScreenOptions() = default;

    // Whether the layer the current slide shows on this output loops at its end; none while
    // no such layer exists.
    virtual std::optional<bool> layerLoops() const = 0;
    // Makes that layer loop, or stop on its last frame, applied at once; then rebuilds the
    // output's composition from its current state and returns to the same slide. Without
    // such a layer: nothing.
    virtual void setLayerLoops(bool loops) = 0;
    // The layer's proximity blackout (unset counts as off); none while no layer exists.
    virtual std::optional<bool> layerProximityBlackout() const = 0;
    // Applied at once, without rebuilding. Without a layer: nothing.
    virtual void setLayerProximityBlackout(bool on) = 0;

    virtual bool mute() const = 0;
    // Also sets the output's volume: full on the playback track when not muted, else none.
    virtual void setMute(bool mute) = 0;

    // The orientation of the whole output.
    virtual model::ImageOrientation orientation() const = 0;
    virtual void setOrientation(model::ImageOrientation orientation) = 0;

    virtual model::FillMode fillMode() const = 0;
    virtual void setFillMode(model::FillMode mode) = 0;
};

}  // namespace tolvane::app
