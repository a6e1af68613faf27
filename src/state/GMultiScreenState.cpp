#include "state/GMultiScreenState.h"

namespace tolvane::state {

using base::coding::Object;
using base::coding::Value;

Value encodeValue(const GMultiScreenState& multi) {
    Object ids;
    for (const auto& [node, names] : multi.ids) {
        ids.set(node, encodeTextSet(names));
    }
    base::coding::KeyedWriter w;
    w.set("ids", Value::object(std::move(ids)));
    w("state", multi.state);
    return w.finish();
}

bool decodeValue(const Value& value, GMultiScreenState& multi, base::coding::Decoder& d) {
    base::coding::KeyedReader r(value, d);
    GMultiScreenState decoded;
    if (!r.ok()) {
        return false;
    }
    const Value* ids = r.present("ids");
    {
        auto scope = d.key("ids");
        if (!ids) {
            return d.fail("a required value is missing or null");
        }
        const Object* table = ids->asObject();
        if (!table) {
            return base::coding::failWrongKind(d, "an object", *ids);
        }
        for (const auto& [node, names] : *table) {
            auto nodeScope = d.key(node);
            TextSet set;
            if (!decodeTextSet(names, set, d)) {
                return false;
            }
            decoded.ids.emplace(node, std::move(set));
        }
    }
    r("state", decoded.state);
    if (!r.ok()) {
        return false;
    }
    multi = std::move(decoded);
    return true;
}

}  // namespace tolvane::state
