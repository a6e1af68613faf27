#include "model/Coalesce.h"
#include "state/GScreenState.h"
#include "state/SequencingRealm.h"

namespace tolvane::state {

using model::replaceIfPresent;

GScreenState GScreenState::makeDefault() {
    GScreenState state;
    state.seqrealm = sequencingRealm();
    return state;
}

void GScreenState::coalesce(const GScreenState& newer) {
    replaceIfPresent(gamma, newer.gamma);
    replaceIfPresent(content, newer.content);

    // A position belongs to the show and slide it was taken in.
    if (newer.composition) {
        slideNumber.reset();
        seek.reset();
    } else if (newer.slideNumber) {
        seek.reset();
    }
    replaceIfPresent(trackID, newer.trackID);
    replaceIfPresent(screenID, newer.screenID);
    replaceIfPresent(slideNumber, newer.slideNumber);
    replaceIfPresent(seek, newer.seek);
    replaceIfPresent(playing, newer.playing);

    if (newer.layers) {
        if (!layers) {
            layers = newer.layers;
        } else {
            for (const auto& [id, layer] : *newer.layers) {
                (*layers)[id] = layer;
            }
        }
    }

    replaceIfPresent(fillMode, newer.fillMode);
    replaceIfPresent(layout, newer.layout);
    replaceIfPresent(margins, newer.margins);
    replaceIfPresent(skew, newer.skew);
    replaceIfPresent(slice, newer.slice);
    replaceIfPresent(grid, newer.grid);
    replaceIfPresent(gridPos, newer.gridPos);
    replaceIfPresent(temp, newer.temp);
    replaceIfPresent(tint, newer.tint);
    replaceIfPresent(saturation, newer.saturation);
    replaceIfPresent(brightness, newer.brightness);
    replaceIfPresent(contrast, newer.contrast);
    replaceIfPresent(vibrance, newer.vibrance);
    replaceIfPresent(videoDelay, newer.videoDelay);
    replaceIfPresent(blurRadius, newer.blurRadius);
    replaceIfPresent(blurType, newer.blurType);
    replaceIfPresent(blurBorder, newer.blurBorder);
    replaceIfPresent(refreshRate, newer.refreshRate);

    if (newer.compstate) {
        if (compstate) {
            compstate->coalesce(*newer.compstate);
        } else {
            compstate = newer.compstate;
        }
    }
    // Once edits to the composition record are held, they describe the show; a payload
    // arriving beside them must not replace what they were made against.
    if (newer.composition && !compstate) {
        composition = newer.composition;
    }

    replaceIfPresent(satbase, newer.satbase);
    replaceIfPresent(satname, newer.satname);
    replaceIfPresent(seqclock, newer.seqclock);
    replaceIfPresent(seqrealm, newer.seqrealm);
    replaceIfPresent(orient, newer.orient);
    replaceIfPresent(mute, newer.mute);
    replaceIfPresent(displayMode, newer.displayMode);
    replaceIfPresent(screenBrightness, newer.screenBrightness);
    replaceIfPresent(screenBrightnessApply, newer.screenBrightnessApply);
    replaceIfPresent(autoDim, newer.autoDim);

    if (newer.run) {
        if (!run) {
            run.emplace();
        }
        run->insert(newer.run->begin(), newer.run->end());
    }
}

}  // namespace tolvane::state
