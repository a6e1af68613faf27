#include "model/SlideTrackCoding.h"

namespace tolvane::model {

namespace {

template <class Coder, class Slide>
void slideFields(Coder& c, Slide& s) {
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
}

template <class Coder, class Track>
void trackFields(Coder& c, Track& t) {
    c("identifier", t.identifier);
    c("name", t.name);
    c("slides", t.slides);
}

}  // namespace

base::coding::Value encodeValue(const SlideData_v1& slide) {
    base::coding::KeyedWriter w;
    slideFields(w, slide);
    return w.finish();
}

bool decodeValue(const base::coding::Value& v, SlideData_v1& out, base::coding::Decoder& d) {
    base::coding::KeyedReader r(v, d);
    slideFields(r, out);
    return r.ok();
}

base::coding::Value encodeValue(const SlideTrackData& track) {
    base::coding::KeyedWriter w;
    trackFields(w, track);
    return w.finish();
}

bool decodeValue(const base::coding::Value& v, SlideTrackData& out, base::coding::Decoder& d) {
    base::coding::KeyedReader r(v, d);
    trackFields(r, out);
    return r.ok();
}

}  // namespace tolvane::model
