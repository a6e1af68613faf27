#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "image/Image.h"
#include "playback/CanvasInfo.h"

namespace tolvane::playback {
class FrameSourceCompositing;
}

namespace tolvane::output {

using LayoutEditingObjects = std::vector<std::shared_ptr<const playback::LayoutEditing>>;

// Whether the layout boxes are drawn, and of which objects. The objects are taken when the
// switch turns on, not at every refresh: an overlay that becomes visible later gets its box
// only when the switch goes off and on again.
struct LayoutBoxes {
    // How one object's box is drawn: it follows the object's placement, which may change while
    // the objects stay the same (a controller switching the canvas to a box layout).
    struct Shape {
        playback::LayoutEditingMode mode;
        bool generic;
        bool layer;
        image::Rect frame;
        bool operator==(const Shape& other) const {
            return mode == other.mode && generic == other.generic && layer == other.layer &&
                   frame.x == other.frame.x && frame.y == other.frame.y &&
                   frame.width == other.frame.width && frame.height == other.frame.height;
        }
    };

    bool showLayerFrames = false;
    LayoutEditingObjects layers;
    std::vector<Shape> drawnShapes;  // as last drawn
};

// The objects whose boxes show: the root's overlay layer sources that are visible, in the
// order of the overlays, then the output's canvas.
LayoutEditingObjects layoutEditingObjects(playback::FrameSourceCompositing* root,
                                          std::shared_ptr<const playback::LayoutEditing> canvas);

// Follows the layout-boxes switch: when it changes, the objects are taken anew (replacing the
// list only when it differs by identity); while it stays on, the objects' placements are
// compared with those last drawn. True when what the boxes show changed, so the picture must be
// drawn again.
bool updateLayoutBoxes(LayoutBoxes& boxes, bool wanted,
                       const std::function<LayoutEditingObjects()>& objects);

// The boxes over a transparent background, in output pixels (y upward), for a backing scale
// (output pixels per point): empty when they are off. A layer placed in a box gets a yellow
// outline (orange when not generic); the canvas also gets half-transparent guide lines through
// its edges. Lines are `scale` wide and, at odd scales, fall on the pixels just inside the box.
image::Image layoutBoxesImage(const LayoutBoxes& boxes, double scale);

// Four strips of `color`, `width` wide, centred on the edges of `rect` and reaching half the
// width beyond its corners.
image::Image outlinedRect(const image::Rect& rect, image::Rgba stroke, double width);
// Strips of `color`, `width` wide, along the lines through the edges of `rect`, from the
// origin's side outward without end.
image::Image guideLines(const image::Rect& rect, image::Rgba color, double width);

}  // namespace tolvane::output
