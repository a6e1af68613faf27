/*
 * Converts between a set of texts and a string array. Decoding collapses repeats through the set,
 * and encoding writes the texts in the set's sorted order.
 */
#include "state/TextSetField.h"

#include <vector>

namespace tolvane::state {

bool decodeTextSet(const base::coding::Value& value, TextSet& out, base::coding::Decoder& d) {
    std::vector<std::string> list;
    if (!base::coding::decodeInto(value, list, d)) {
        return false;
    }
    out = TextSet(list.begin(), list.end());
    return true;
}

base::coding::Value encodeTextSet(const TextSet& set) {
    return base::coding::encode(std::vector<std::string>(set.begin(), set.end()));
}

}  // namespace tolvane::state
