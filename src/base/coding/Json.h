#pragma once

#include <string>
#include <string_view>

#include "base/coding/CodingError.h"
#include "base/coding/DocumentBudget.h"
#include "base/coding/DocumentOutline.h"
#include "base/coding/Value.h"

namespace tolvane::base::coding {

// Containers nested deeper than this are refused when parsing (JSON and property lists), so
// hostile input cannot exhaust the stack of anything that walks the tree.
inline constexpr std::size_t kMaxNestingDepth = kReceivedDocumentBudget.maxDepth;

// Parses JSON text. Malformed text, text beyond the budget or a number beyond the range of a
// double gives an error, never an exception (running out of memory included). Object members
// keep their order; a repeated key keeps its last value at the position of its first
// occurrence.
//
// `check`, when given, sees the outline of a large text whose top level is an array or an
// object before any of its tree is built (a text under a megabyte builds no tree worth
// sparing, and is read without it); the reason it gives is the result.
Result<Value> parseJson(std::string_view text,
                        const DocumentBudget& budget = kReceivedDocumentBudget,
                        const OutlineCheck& check = {});

// Compact JSON text. Fails on a NaN or infinite number, naming its key path. Data is written
// as base64 text and a date as seconds since 2001-01-01, as the platform coder did.
Result<std::string> writeJson(const Value& value);

}  // namespace tolvane::base::coding
