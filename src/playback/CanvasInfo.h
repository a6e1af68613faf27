#pragma once

#include <optional>
#include <string>

#include "image/Geometry.h"
#include "state/PlayerInfo.h"

namespace tolvane::playback {

// The canvas an owner hands down the frame-source tree: where its receiver draws, the output's
// look, which player and slide are showing, and the display's refresh rate.
struct CanvasInfo {
    // Output pixels, origin at the lower left.
    image::Rect rect;
    state::PlayerInfo playerInfo = state::PlayerInfo::defaultValue();
    // Picks a slide's base layer.
    std::optional<std::string> playerID;
    std::optional<std::string> slideID;
    // Hertz; turns delays in milliseconds into frames.
    double measuredRefreshRate = 60;

    // Field by field; the refresh rates must be exactly equal.
    bool operator==(const CanvasInfo&) const = default;
};

// How an object is placed, for the renderer's layout boxes.
enum class LayoutEditingMode { box = 0, skew = 1, fill = 2 };

// What the renderer reads to draw an object's layout box.
class LayoutEditing {
  public:
    virtual ~LayoutEditing() = default;
    virtual bool isLayer() const = 0;
    virtual LayoutEditingMode layoutEditingMode() const = 0;
    virtual bool isGeneric() const = 0;
    // Output pixels, origin at the lower left.
    virtual image::Rect editingFrame() const = 0;
};

}  // namespace tolvane::playback
