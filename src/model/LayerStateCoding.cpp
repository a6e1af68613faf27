/*
 * Codes a layer record as a keyed value by running one field list in both directions.
 */
#include "model/LayerStateCoding.h"

namespace tolvane::model {

namespace {

// Both encodeKeyed and decodeKeyed walk this lambda, so a field's key and order cannot differ
// between writing and reading. A renamed key no longer matches records written under the old name.
constexpr auto layerStateFields = [](auto& c, auto& s) {
    c("name", s.name);
    c("visibleOn", s.visibleOn);
    c("layout", s.layout);
    c("rectBox", s.rectBox);
    c("skewBox", s.skewBox);
    c("kind", s.kind);
    c("media", s.media);
    c("fillMode", s.fillMode);
    c("orient", s.orient);
    c("blend", s.blend);
    c("alpha", s.alpha);
    c("transparent", s.transparent);
    c("blurType", s.blurType);
    c("blurBorder", s.blurBorder);
    c("blurRadius", s.blurRadius);
    c("temp", s.temp);
    c("tint", s.tint);
    c("saturation", s.saturation);
    c("brightness", s.brightness);
    c("contrast", s.contrast);
    c("vibrance", s.vibrance);
    c("gamma", s.gamma);
    c("videoDelay", s.videoDelay);
    c("play", s.play);
    // The seek field is coded even though merging skips it, so an encoded record still carries its
    // seek request.
    c("seek", s.seek);
    c("rate", s.rate);
    c("volume", s.volume);
    c("end", s.end);
    c("hide", s.hide);
    c("inTimeTrim", s.inTimeTrim);
    c("outTimeTrim", s.outTimeTrim);
    c("keepStreamAlive", s.keepStreamAlive);
    c("proximityBlackout", s.proximityBlackout);
};

}  // namespace

base::coding::Value encodeValue(const LayerState& state) {
    return base::coding::encodeKeyed(state, layerStateFields);
}

bool decodeValue(const base::coding::Value& v, LayerState& out, base::coding::Decoder& d) {
    return base::coding::decodeKeyed(v, out, d, layerStateFields);
}

}  // namespace tolvane::model
