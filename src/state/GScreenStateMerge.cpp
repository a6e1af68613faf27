#include <utility>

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

namespace {

// One rule for a kept and a given-up newer record: `Newer` is a const reference for the one
// and the record itself for the other, so that forwarding a member copies or moves it.
template <class Newer>
void mergeRecord(GScreenState& held, Newer&& newer) {
    replaceIfPresent(held.gamma, newer.gamma);
    replaceIfPresent(held.content, newer.content);

    // A position belongs to the show and slide it was taken in.
    if (newer.composition) {
        held.slideNumber.reset();
        held.seek.reset();
    } else if (newer.slideNumber) {
        held.seek.reset();
    }
    replaceIfPresent(held.trackID, newer.trackID);
    replaceIfPresent(held.screenID, newer.screenID);
    replaceIfPresent(held.slideNumber, newer.slideNumber);
    replaceIfPresent(held.seek, newer.seek);
    replaceIfPresent(held.playing, newer.playing);

    if (newer.layers) {
        if (!held.layers) {
            held.layers = std::forward<Newer>(newer).layers;
        } else {
            for (const auto& [id, layer] : *newer.layers) {
                (*held.layers)[id] = layer;
            }
        }
    }

    replaceIfPresent(held.fillMode, newer.fillMode);
    replaceIfPresent(held.layout, newer.layout);
    replaceIfPresent(held.margins, newer.margins);
    replaceIfPresent(held.skew, newer.skew);
    replaceIfPresent(held.slice, newer.slice);
    replaceIfPresent(held.grid, newer.grid);
    replaceIfPresent(held.gridPos, newer.gridPos);
    replaceIfPresent(held.temp, newer.temp);
    replaceIfPresent(held.tint, newer.tint);
    replaceIfPresent(held.saturation, newer.saturation);
    replaceIfPresent(held.brightness, newer.brightness);
    replaceIfPresent(held.contrast, newer.contrast);
    replaceIfPresent(held.vibrance, newer.vibrance);
    replaceIfPresent(held.videoDelay, newer.videoDelay);
    replaceIfPresent(held.blurRadius, newer.blurRadius);
    replaceIfPresent(held.blurType, newer.blurType);
    replaceIfPresent(held.blurBorder, newer.blurBorder);
    replaceIfPresent(held.refreshRate, newer.refreshRate);

    if (newer.compstate) {
        if (held.compstate) {
            held.compstate->coalesce(*newer.compstate);
        } else {
            held.compstate = std::forward<Newer>(newer).compstate;
        }
    }
    // Once edits to the composition record are held, they describe the show; a payload
    // arriving beside them must not replace what they were made against.
    if (newer.composition && !held.compstate) {
        held.composition = std::forward<Newer>(newer).composition;
    }

    replaceIfPresent(held.satbase, newer.satbase);
    replaceIfPresent(held.satname, newer.satname);
    replaceIfPresent(held.seqclock, newer.seqclock);
    replaceIfPresent(held.seqrealm, newer.seqrealm);
    replaceIfPresent(held.orient, newer.orient);
    replaceIfPresent(held.mute, newer.mute);
    replaceIfPresent(held.displayMode, newer.displayMode);
    replaceIfPresent(held.screenBrightness, newer.screenBrightness);
    replaceIfPresent(held.screenBrightnessApply, newer.screenBrightnessApply);
    replaceIfPresent(held.autoDim, newer.autoDim);

    if (newer.run) {
        if (!held.run) {
            held.run.emplace();
        }
        held.run->insert(newer.run->begin(), newer.run->end());
    }
}

}  // namespace

void GScreenState::coalesce(const GScreenState& newer) {
    mergeRecord(*this, newer);
}

void GScreenState::coalesce(GScreenState&& newer) {
    mergeRecord(*this, std::move(newer));
}

}  // namespace tolvane::state
