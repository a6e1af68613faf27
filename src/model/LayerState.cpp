/*
 * Folds a newer layer record into the one held here, one field at a time, so a run of pending
 * changes collapses into a single record.
 */
#include "model/LayerState.h"

namespace tolvane::model {

// A field left off this list is never merged, so a newer value for it would be dropped and the
// held one kept.
void LayerState::coalesce(const LayerState& newer) {
    replaceIfPresent(name, newer.name);
    // Visibility merges per slide: a newer entry sets that slide, the others stay.
    model::coalesce(visibleOn, newer.visibleOn);
    replaceIfPresent(layout, newer.layout);
    replaceIfPresent(rectBox, newer.rectBox);
    replaceIfPresent(skewBox, newer.skewBox);
    // Kind and media merge separately, so a newer record that names only a new medium keeps the
    // held kind.
    replaceIfPresent(kind, newer.kind);
    replaceIfPresent(media, newer.media);
    replaceIfPresent(fillMode, newer.fillMode);
    replaceIfPresent(orient, newer.orient);
    replaceIfPresent(blend, newer.blend);
    replaceIfPresent(alpha, newer.alpha);
    replaceIfPresent(transparent, newer.transparent);
    replaceIfPresent(blurType, newer.blurType);
    replaceIfPresent(blurBorder, newer.blurBorder);
    replaceIfPresent(blurRadius, newer.blurRadius);
    replaceIfPresent(temp, newer.temp);
    replaceIfPresent(tint, newer.tint);
    replaceIfPresent(saturation, newer.saturation);
    replaceIfPresent(brightness, newer.brightness);
    replaceIfPresent(contrast, newer.contrast);
    replaceIfPresent(vibrance, newer.vibrance);
    replaceIfPresent(gamma, newer.gamma);
    replaceIfPresent(videoDelay, newer.videoDelay);
    replaceIfPresent(play, newer.play);
    // `seek` is a one-shot request carried with the record; the held value never takes it over.
    replaceIfPresent(rate, newer.rate);
    replaceIfPresent(volume, newer.volume);
    replaceIfPresent(end, newer.end);
    replaceIfPresent(hide, newer.hide);
    // The two trims merge the same way, so a newer inTimeTrim alone leaves the held outTimeTrim in
    // place.
    replaceIfPresent(inTimeTrim, newer.inTimeTrim);
    replaceIfPresent(outTimeTrim, newer.outTimeTrim);
    replaceIfPresent(keepStreamAlive, newer.keepStreamAlive);
    replaceIfPresent(proximityBlackout, newer.proximityBlackout);
}

}  // namespace tolvane::model
