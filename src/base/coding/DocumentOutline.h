#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "base/coding/CodingError.h"
#include "base/coding/Value.h"

namespace tolvane::base::coding {

// What a document holds, as a reader learns it before building any of its value tree. A
// caller that knows what the tree is to be decoded into can then refuse a document whose
// records could never be paid for, instead of building a tree only to throw it away: a list
// of a million small items is cheap to send and costs far more as a tree than as text.
struct DocumentOutline {
    // An array or an object.
    Value::Kind topLevel = Value::Kind::array;
    // The top-level array's elements, or the top-level object's members.
    std::uint64_t topLevelElements = 0;
    // The tree's values and text as the budget counts them (valueTreeBytes); the text may be
    // counted short, never over. Members are counted as read: an object that repeats a key
    // holds fewer once built, which no document of ours does.
    std::uint64_t nodes = 0;
    std::uint64_t textBytes = 0;
};

// The reason to refuse a document from its outline, or none to go on reading it.
using OutlineCheck = std::function<std::optional<CodingError>(const DocumentOutline&)>;

}  // namespace tolvane::base::coding
