#include "state/GMultiScreenState.h"

namespace tolvane::state {

using base::coding::Object;
using base::coding::Value;

namespace {

using IdTable = std::map<std::string, TextSet>;

// Each node's output names are a text set, which codes only through the text-set helpers, so
// the table around them is coded by hand.
void idsField(base::coding::KeyedWriter& w, const IdTable& ids) {
    Object table;
    for (const auto& [node, names] : ids) {
        table.set(node, encodeTextSet(names));
    }
    w.set("ids", Value::object(std::move(table)));
}

// A required field: missing or null fails the record.
void idsField(base::coding::KeyedReader& r, IdTable& ids) {
    if (!r.ok()) {
        return;
    }
    base::coding::Decoder& d = r.decoder();
    const Value* value = r.present("ids");
    auto scope = d.key("ids");
    if (!value) {
        d.fail("a required value is missing or null");
        return;
    }
    const Object* table = value->asObject();
    if (!table) {
        base::coding::failWrongKind(d, "an object", *value);
        return;
    }
    for (const auto& [node, names] : *table) {
        auto nodeScope = d.key(node);
        TextSet set;
        if (!decodeTextSet(names, set, d)) {
            return;
        }
        ids.emplace(node, std::move(set));
    }
}

constexpr auto multiScreenFields = [](auto& c, auto& r) {
    idsField(c, r.ids);
    c("state", r.state);
};

}  // namespace

Value encodeValue(const GMultiScreenState& multi) {
    return base::coding::encodeKeyed(multi, multiScreenFields);
}

bool decodeValue(const Value& value, GMultiScreenState& multi, base::coding::Decoder& d) {
    return base::coding::decodeKeyed(value, multi, d, multiScreenFields);
}

}  // namespace tolvane::state
