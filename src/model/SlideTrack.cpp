/*
 * Makes slide records of the older one-medium-per-slide track form and turns each into a slide
 * record with at most one base layer.
 */
#include "model/SlideTrack.h"

#include "base/RandomIdentifier.h"

namespace tolvane::model {

SlideData_v1 makeSlideData(LayerKind kind, std::string name,
                           std::optional<std::string> identifier) {
    SlideData_v1 slide;
    slide.kind.setActual(kind);
    // A given identifier is kept even when empty; only an absent one draws a random identifier.
    slide.identifier = identifier ? std::move(*identifier) : base::randomIdentifier(7);
    slide.name = std::move(name);
    return slide;
}

SlideState makeSlideState(const SlideData_v1& slideData) {
    SlideState state;
    state.name = slideData.name;
    state.bases.emplace();
    state.base.emplace();

    const LayerKind kind = slideData.kind.wrappedValue();
    // Blank slides still get present, empty `bases` and `base`, so normalizing them changes
    // nothing.
    if (kind == LayerKind::blank) {
        return state;
    }

    const std::string layerID = slideData.identifier + kSlideLayerSuffix;
    LayerState layer;
    layer.name = slideData.name;
    layer.layout = LayerLayout::fillSpace;
    layer.kind = kind;
    layer.media = slideData.mediaIdentifier;
    // A slide that does not loop holds its last frame at the end.
    layer.end = slideData.loop ? LayerEnding::loop : LayerEnding::showLastFrame;
    layer.inTimeTrim = slideData.inTimeTrim;
    layer.outTimeTrim = slideData.outTimeTrim;
    layer.keepStreamAlive = slideData.keepStreamAlive;
    layer.proximityBlackout = slideData.proximityBlackout;

    state.bases->insert(layerID);
    state.base->emplace(layerID, std::move(layer));
    return state;
}

}  // namespace tolvane::model
