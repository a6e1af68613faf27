/*
 * Encodes and decodes a screen's desired state as a keyed value. One field lambda lists every
 * member with its key, and both directions run through it, so writing and reading cannot drift
 * apart. The one-shot command set goes through textSetField rather than the plain visitor call the
 * other members get.
 */
#include "state/GScreenState.h"

namespace tolvane::state {

namespace {

// A GScreenState member missing from this list is neither encoded nor decoded, even though
// coalesce would still merge it.
constexpr auto screenStateFields = [](auto& c, auto& r) {
    c("gamma", r.gamma);
    c("content", r.content);
    c("compstate", r.compstate);
    c("composition", r.composition);
    c("layout", r.layout);
    c("margins", r.margins);
    c("skew", r.skew);
    c("fillMode", r.fillMode);
    c("orient", r.orient);
    c("slice", r.slice);
    c("grid", r.grid);
    c("gridPos", r.gridPos);
    c("temp", r.temp);
    c("tint", r.tint);
    c("saturation", r.saturation);
    c("brightness", r.brightness);
    c("contrast", r.contrast);
    c("vibrance", r.vibrance);
    c("videoDelay", r.videoDelay);
    c("blurRadius", r.blurRadius);
    c("blurType", r.blurType);
    c("blurBorder", r.blurBorder);
    c("mute", r.mute);
    c("refreshRate", r.refreshRate);
    c("displayMode", r.displayMode);
    c("screenBrightness", r.screenBrightness);
    c("screenBrightnessApply", r.screenBrightnessApply);
    c("autoDim", r.autoDim);
    c("playing", r.playing);
    c("trackID", r.trackID);
    c("slideNumber", r.slideNumber);
    c("screenID", r.screenID);
    c("seek", r.seek);
    c("layers", r.layers);
    c("satbase", r.satbase);
    c("satname", r.satname);
    c("seqclock", r.seqclock);
    c("seqrealm", r.seqrealm);
    textSetField(c, "run", r.run);
};

}  // namespace

base::coding::Value encodeValue(const GScreenState& state) {
    return base::coding::encodeKeyed(state, screenStateFields);
}

// Reads into an empty state, so a realm missing from the payload stays missing.
bool decodeValue(const base::coding::Value& value, GScreenState& state, base::coding::Decoder& d) {
    return base::coding::decodeKeyed(value, state, d, screenStateFields);
}

}  // namespace tolvane::state
