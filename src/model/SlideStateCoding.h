#pragma once

#include <optional>
#include <string>

#include "base/coding/Coder.h"
#include "model/CueMarkState.h"
#include "model/LayerStateCoding.h"
#include "model/SharedRecordCoding.h"
#include "model/SlideState.h"

namespace tolvane::model {

// The table alone, as an array of alternating keys and values: key, value, key, value...; a
// key is a string, or null for the default entry. An odd number of elements fails; a key that
// occurs twice keeps its last value.
template <class T>
base::coding::Value encodeValue(const SlideMultiVal<T>& multi) {
    base::coding::Array a;
    for (const auto& [key, value] : multi.values) {
        a.push_back(base::coding::encode(key));
        a.push_back(base::coding::encode(value));
    }
    return base::coding::Value::array(std::move(a));
}

template <class T>
bool decodeValue(const base::coding::Value& v, SlideMultiVal<T>& out, base::coding::Decoder& d) {
    const base::coding::Array* a = v.asArray();
    if (!a) {
        return base::coding::failWrongKind(d, "an array", v);
    }
    if (a->size() % 2 != 0) {
        return d.fail("a table of key and value pairs has an odd number of elements");
    }
    SlideMultiVal<T> multi;
    for (std::size_t i = 0; i < a->size(); i += 2) {
        std::optional<std::string> key;
        T value{};
        {
            auto scope = d.index(i);
            if (!base::coding::decodeInto((*a)[i], key, d)) {
                return false;
            }
        }
        {
            auto scope = d.index(i + 1);
            if (!base::coding::decodeInto((*a)[i + 1], value, d)) {
                return false;
            }
        }
        multi.values.insert_or_assign(std::move(key), std::move(value));
    }
    out = std::move(multi);
    return true;
}

base::coding::Value encodeValue(const SlideState& state);
bool decodeValue(const base::coding::Value& v, SlideState& out, base::coding::Decoder& d);

base::coding::Value encodeValue(const CueMarkState& state);
bool decodeValue(const base::coding::Value& v, CueMarkState& out, base::coding::Decoder& d);

}  // namespace tolvane::model
