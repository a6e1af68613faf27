#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/coding/Coder.h"

namespace tolvane::state {

// A set of texts coded as an array of strings in which order does not matter and a repeated
// text collapses into one (unlike the insertion-ordered sets of show records, where a repeat
// is corrupt). Used from a record's `fields` list as textSetField(c, "key", r.field).
using TextSet = std::set<std::string>;

bool decodeTextSet(const base::coding::Value& value, TextSet& out, base::coding::Decoder& d);
base::coding::Value encodeTextSet(const TextSet& set);

inline void textSetField(base::coding::KeyedWriter& w, std::string_view key,
                         const std::optional<TextSet>& set) {
    if (set) {
        w.set(key, encodeTextSet(*set));
    }
}

inline void textSetField(base::coding::KeyedReader& r, std::string_view key,
                         std::optional<TextSet>& set) {
    const base::coding::Value* v = r.present(key);
    if (!v) {
        return;
    }
    auto scope = r.decoder().key(key);
    TextSet decoded;
    if (decodeTextSet(*v, decoded, r.decoder())) {
        set = std::move(decoded);
    }
}

}  // namespace tolvane::state
