/*
 * Codes track slides and slide tracks as keyed objects, through one field list per type that
 * serves both directions.
 */
#include "model/SlideTrackCoding.h"

namespace tolvane::model {

namespace {

constexpr auto slideFields = [](auto& c, auto& s) {
    // The kind goes through its fallback wrapper, so an unknown kind text survives a read and a
    // write unchanged.
    c("kind", s.kind);
    c("identifier", s.identifier);
    c("name", s.name);
    c("trackID", s.trackID);
    c("mediaIdentifier", s.mediaIdentifier);
    c("scalingMode", s.scalingMode);
    c("loop", s.loop);
    c("proximityBlackout", s.proximityBlackout);
    c("inTimeTrim", s.inTimeTrim);
    c("outTimeTrim", s.outTimeTrim);
    c("keepStreamAlive", s.keepStreamAlive);
};

constexpr auto trackFields = [](auto& c, auto& t) {
    c("identifier", t.identifier);
    c("name", t.name);
    // Each slide is coded by the SlideData_v1 functions defined in this file.
    c("slides", t.slides);
};

}  // namespace

base::coding::Value encodeValue(const SlideData_v1& slide) {
    return base::coding::encodeKeyed(slide, slideFields);
}

bool decodeValue(const base::coding::Value& v, SlideData_v1& out, base::coding::Decoder& d) {
    return base::coding::decodeKeyed(v, out, d, slideFields);
}

base::coding::Value encodeValue(const SlideTrackData& track) {
    return base::coding::encodeKeyed(track, trackFields);
}

bool decodeValue(const base::coding::Value& v, SlideTrackData& out, base::coding::Decoder& d) {
    return base::coding::decodeKeyed(v, out, d, trackFields);
}

}  // namespace tolvane::model
