/*
 * Codes item addresses, composition records and composition payloads as keyed objects. Each type
 * has one field lambda that both encodeKeyed and decodeKeyed walk, so writing and reading take
 * their keys from the same list.
 */
#include "model/CompositionStateCoding.h"

namespace tolvane::model {

namespace {

// Both members are optionals, so which of them a coded address carries decides the item's kind by
// the ItemID rules.
constexpr auto itemFields = [](auto& c, auto& id) {
    c("slide", id.slide);
    c("cue", id.cue);
};

// Each string is the key a coded record uses for that member, in both directions.
constexpr auto compositionFields = [](auto& c, auto& s) {
    c("overlays", s.overlays);
    c("items", s.items);
    c("overlay", s.overlay);
    c("slide", s.slide);
    c("cueMark", s.cueMark);
    c("mediaBase", s.mediaBase);
};

constexpr auto dataFields = [](auto& c, auto& data) { c("gamma", data.gamma); };

}  // namespace

base::coding::Value encodeValue(const ItemID& id) {
    return base::coding::encodeKeyed(id, itemFields);
}

bool decodeValue(const base::coding::Value& v, ItemID& out, base::coding::Decoder& d) {
    return base::coding::decodeKeyed(v, out, d, itemFields);
}

base::coding::Value encodeValue(const CompositionState& state) {
    return base::coding::encodeKeyed(state, compositionFields);
}

bool decodeValue(const base::coding::Value& v, CompositionState& out, base::coding::Decoder& d) {
    return base::coding::decodeKeyed(v, out, d, compositionFields);
}

base::coding::Value encodeValue(const CompositionData& data) {
    return base::coding::encodeKeyed(data, dataFields);
}

bool decodeValue(const base::coding::Value& v, CompositionData& out, base::coding::Decoder& d) {
    return base::coding::decodeKeyed(v, out, d, dataFields);
}

}  // namespace tolvane::model
