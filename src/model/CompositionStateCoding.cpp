#include "model/CompositionStateCoding.h"

namespace tolvane::model {

namespace {

template <class Coder, class ID>
void itemFields(Coder& c, ID& id) {
    c("slide", id.slide);
    c("cue", id.cue);
}

template <class Coder, class State>
void compositionFields(Coder& c, State& s) {
    c("overlays", s.overlays);
    c("items", s.items);
    c("overlay", s.overlay);
    c("slide", s.slide);
    c("cueMark", s.cueMark);
    c("mediaBase", s.mediaBase);
}

template <class Coder, class Data>
void dataFields(Coder& c, Data& data) {
    c("gamma", data.gamma);
}

}  // namespace

base::coding::Value encodeValue(const ItemID& id) {
    base::coding::KeyedWriter w;
    itemFields(w, id);
    return w.finish();
}

bool decodeValue(const base::coding::Value& v, ItemID& out, base::coding::Decoder& d) {
    base::coding::KeyedReader r(v, d);
    itemFields(r, out);
    return r.ok();
}

base::coding::Value encodeValue(const CompositionState& state) {
    base::coding::KeyedWriter w;
    compositionFields(w, state);
    return w.finish();
}

bool decodeValue(const base::coding::Value& v, CompositionState& out, base::coding::Decoder& d) {
    base::coding::KeyedReader r(v, d);
    compositionFields(r, out);
    return r.ok();
}

base::coding::Value encodeValue(const CompositionData& data) {
    base::coding::KeyedWriter w;
    dataFields(w, data);
    return w.finish();
}

bool decodeValue(const base::coding::Value& v, CompositionData& out, base::coding::Decoder& d) {
    base::coding::KeyedReader r(v, d);
    dataFields(r, out);
    return r.ok();
}

}  // namespace tolvane::model
