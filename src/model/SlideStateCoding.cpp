#include "model/SlideStateCoding.h"

namespace tolvane::model {

namespace {

template <class Coder, class State>
void slideFields(Coder& c, State& s) {
    c("name", s.name);
    c("bases", s.bases);
    c("base", s.base);
    c("baseSelection", s.baseSelection);
}

template <class Coder, class State>
void cueMarkFields(Coder& c, State& s) {
    c("name", s.name);
}

}  // namespace

base::coding::Value encodeValue(const SlideState& state) {
    base::coding::KeyedWriter w;
    slideFields(w, state);
    return w.finish();
}

bool decodeValue(const base::coding::Value& v, SlideState& out, base::coding::Decoder& d) {
    base::coding::KeyedReader r(v, d);
    slideFields(r, out);
    return r.ok();
}

base::coding::Value encodeValue(const CueMarkState& state) {
    base::coding::KeyedWriter w;
    cueMarkFields(w, state);
    return w.finish();
}

bool decodeValue(const base::coding::Value& v, CueMarkState& out, base::coding::Decoder& d) {
    base::coding::KeyedReader r(v, d);
    cueMarkFields(r, out);
    return r.ok();
}

}  // namespace tolvane::model
