/*
 * Gives the decoders' picture memory the scene's width and height, rounded to whole pixels, and
 * whether the show plays moving pictures: that is true once any overlay layer or any slide's base
 * layer is a file, stream, NDI or capture source. A null composition yields only the size.
 */
#include "output/manager/PlayedPictures.h"

#include <cmath>

#include "model/Composition.h"
#include "model/Layer.h"
#include "model/Slide.h"

namespace tolvane::output {
namespace {

bool isMoving(const model::Layer& layer) {
    switch (layer.kind()) {
        case model::LayerKind::videoFile:
        case model::LayerKind::videoStream:
        case model::LayerKind::videoNDI:
        case model::LayerKind::videoCapture:
            return true;
        default:
            return false;
    }
}

}  // namespace

media::PlayingOutput playedPictures(model::Composition* composition, const image::Rect& scene) {
    media::PlayingOutput out;
    // std::lround rounds halves away from zero, so a width of 1919.5 becomes 1920.
    out.width = static_cast<int>(std::lround(scene.width));
    out.height = static_cast<int>(std::lround(scene.height));
    if (!composition) {
        return out;
    }
    for (const auto& [_, layer] : composition->overlayLayers()) {
        // Null layers are skipped, and the or keeps the flag once set.
        out.playsVideo = out.playsVideo || (layer && isMoving(*layer));
    }
    for (const auto& slide : composition->slides()) {
        for (const auto& [_, layer] : slide->baseLayers()) {
            out.playsVideo = out.playsVideo || (layer && isMoving(*layer));
        }
    }
    return out;
}

}  // namespace tolvane::output
