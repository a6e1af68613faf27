/*
 * Codes slide and cue mark records as keyed objects. Each field list is written once and used by
 * both encoding and decoding, so key names cannot drift apart between the two.
 */
#include "model/SlideStateCoding.h"

namespace tolvane::model {

namespace {

constexpr auto slideStateFields = [](auto& c, auto& s) {
    c("name", s.name);
    c("bases", s.bases);
    c("base", s.base);
    c("baseSelection", s.baseSelection);
};

// A cue mark record codes only its name, under the same key a slide uses.
constexpr auto cueMarkFields = [](auto& c, auto& s) { c("name", s.name); };

}  // namespace

base::coding::Value encodeValue(const SlideState& state) {
    return base::coding::encodeKeyed(state, slideStateFields);
}

bool decodeValue(const base::coding::Value& v, SlideState& out, base::coding::Decoder& d) {
    return base::coding::decodeKeyed(v, out, d, slideStateFields);
}

base::coding::Value encodeValue(const CueMarkState& state) {
    return base::coding::encodeKeyed(state, cueMarkFields);
}

bool decodeValue(const base::coding::Value& v, CueMarkState& out, base::coding::Decoder& d) {
    return base::coding::decodeKeyed(v, out, d, cueMarkFields);
}

}  // namespace tolvane::model
