/*
 * Draws the layout-editing boxes over an output. It gathers the visible overlay layer sources and
 * the canvas, and keeps them with the shapes last drawn in a LayoutBoxes record. updateLayoutBoxes
 * keeps that record's switch and objects current and reports when a redraw is due.
 * layoutBoxesImage then paints outlines and guide lines, cropped from constant colours, from the
 * objects' frames at drawing time.
 */
#include "output/overlay/LayoutBoxes.h"

#include "playback/FrameSourceCompositing.h"
#include "playback/FrameSourceLayer.h"

namespace tolvane::output {
namespace {

// Stands in for "no end" in strips that run across the whole output; renderers only ever
// evaluate the output's own region.
constexpr double kFar = 1 << 24;

// A constant colour has no bounds, so cropping it to the edges gives a solid rectangle.
image::Image strip(double minX, double minY, double maxX, double maxY, image::Rgba color) {
    return image::Image::constantColor(color).cropped(
        image::Rect::fromEdges(minX, minY, maxX, maxY));
}

// Compares by pointer identity in order, not by contents, so a rebuilt list of the same objects
// counts as unchanged.
bool sameObjects(const LayoutEditingObjects& a, const LayoutEditingObjects& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].get() != b[i].get()) {
            return false;
        }
    }
    return true;
}

}  // namespace

LayoutEditingObjects layoutEditingObjects(playback::FrameSourceCompositing* root,
                                          std::shared_ptr<const playback::LayoutEditing> canvas) {
    LayoutEditingObjects objects;
    if (root) {
        for (const auto& overlay : root->overlays()) {
            if (overlay && overlay->isVisible()) {
                objects.push_back(overlay);
            }
        }
    }
    // The canvas goes last, so its box is painted over the layers' boxes.
    if (canvas) {
        objects.push_back(std::move(canvas));
    }
    return objects;
}

namespace {
std::vector<LayoutBoxes::Shape> shapesOf(const LayoutEditingObjects& objects) {
    std::vector<LayoutBoxes::Shape> shapes;
    shapes.reserve(objects.size());
    for (const auto& entry : objects) {
        if (entry) {
            // Null entries are skipped, so the shapes can be fewer than the objects.
            shapes.push_back({entry->layoutEditingMode(), entry->isGeneric(), entry->isLayer(),
                              entry->editingFrame()});
        }
    }
    return shapes;
}
}  // namespace

bool updateLayoutBoxes(LayoutBoxes& boxes, bool wanted,
                       const std::function<LayoutEditingObjects()>& objects) {
    // Switch unchanged and off means nothing to draw. Unchanged and on, the objects stay, but
    // their placements are read again and compared with those last drawn.
    if (boxes.showLayerFrames == wanted) {
        if (!wanted) {
            return false;
        }
        std::vector<LayoutBoxes::Shape> shapes = shapesOf(boxes.layers);
        if (shapes == boxes.drawnShapes) {
            return false;
        }
        boxes.drawnShapes = std::move(shapes);
        return true;
    }
    // A flipped switch always means a redraw; without an objects callback the previous list is
    // kept.
    boxes.showLayerFrames = wanted;
    if (objects) {
        LayoutEditingObjects now = objects();
        if (!sameObjects(now, boxes.layers)) {
            boxes.layers = std::move(now);
        }
    }
    // Turning off keeps the objects but drops the drawn shapes.
    boxes.drawnShapes = wanted ? shapesOf(boxes.layers) : std::vector<LayoutBoxes::Shape>{};
    return true;
}

image::Image outlinedRect(const image::Rect& r, image::Rgba stroke, double width) {
    if (!(width > 0) || r.isEmpty()) {
        return {};
    }
    // Each strip reaches half the width past both corners, so the four overlap there: a 10-by-10
    // rect at 0,0 with width 2 gets a bottom strip from (-1,-1) to (11,1).
    const double h = width / 2;
    image::Image bottom = strip(r.minX() - h, r.minY() - h, r.maxX() + h, r.minY() + h, stroke);
    image::Image left = strip(r.minX() - h, r.minY() - h, r.minX() + h, r.maxY() + h, stroke);
    image::Image top = strip(r.minX() - h, r.maxY() - h, r.maxX() + h, r.maxY() + h, stroke);
    image::Image right = strip(r.maxX() - h, r.minY() - h, r.maxX() + h, r.maxY() + h, stroke);
    return right.compositedOver(top.compositedOver(left.compositedOver(bottom)));
}

image::Image guideLines(const image::Rect& r, image::Rgba color, double width) {
    if (!(width > 0) || r.isEmpty()) {
        return {};
    }
    const double h = width / 2;
    image::Image bottom = strip(-h, r.minY() - h, kFar, r.minY() + h, color);
    image::Image top = strip(-h, r.maxY() - h, kFar, r.maxY() + h, color);
    image::Image left = strip(r.minX() - h, -h, r.minX() + h, kFar, color);
    image::Image right = strip(r.maxX() - h, -h, r.maxX() + h, kFar, color);
    return bottom.compositedOver(left).compositedOver(top).compositedOver(right);
}

image::Image layoutBoxesImage(const LayoutBoxes& boxes, double scale) {
    if (!boxes.showLayerFrames) {
        return {};
    }
    // This also rejects NaN and scales too large for the integer cast below.
    if (!(scale > 0) || !(scale < 1e6)) {
        return {};
    }
    // At odd scales a line centred on a whole-pixel edge would cover half pixels. Moving the edge
    // half a pixel inward aligns it: with scale 1 and a box edge at x = 10, the strip runs from 10
    // to 11.
    const double inset = static_cast<long long>(scale) % 2 != 0 ? 0.5 : 0;
    image::Image overlay;
    for (const auto& entry : boxes.layers) {
        if (!entry || entry->layoutEditingMode() != playback::LayoutEditingMode::box) {
            continue;
        }
        const image::Rect r = entry->editingFrame().insetBy(inset, inset);
        // Premultiplied: the half-transparent guides carry half their colour.
        const image::Rgba stroke =
            entry->isGeneric() ? image::Rgba{1, 1, 0, 1} : image::Rgba{1, 0.7f, 0.1f, 1};
        const image::Rgba guide{stroke.r / 2, stroke.g / 2, stroke.b / 2, 0.5f};
        // Layers get only the outline; guides go to the other objects, such as the canvas.
        image::Image picture = entry->isLayer() ? image::Image() : guideLines(r, guide, scale);
        picture = outlinedRect(r, stroke, scale).compositedOver(picture);
        // Each object is composited over the ones before it, so the last in the list ends up on
        // top.
        overlay = picture.compositedOver(overlay);
    }
    return overlay;
}

}  // namespace tolvane::output
