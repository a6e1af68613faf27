#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/coding/CodingError.h"
#include "base/coding/DocumentBudget.h"
#include "base/coding/DocumentOutline.h"
#include "base/coding/Value.h"

namespace tolvane::base::coding {

// Parses a binary property list, given whole ("bplist00...") or without its first six bytes
// "bplist" (the form the control protocol carries). The bytes are checked for structure and
// against the budget before anything is built (BinaryPlistCheck.h); any failure, running out
// of memory included, is an error value. Reals may be NaN or infinite; the decoders refuse
// those where a record reads a number. The string "$null" reads as null, which is how the
// platform coder stored an absent value in a list.
//
// `check`, when given, sees the outline of a property list whose top object is an array or a
// dictionary once the list is checked, before any of its tree is built; the reason it gives
// is the result.
Result<Value> parseBinaryPlist(const std::uint8_t* bytes, std::size_t size,
                               const DocumentBudget& budget = kReceivedDocumentBudget,
                               const OutlineCheck& check = {});
inline Result<Value> parseBinaryPlist(const std::vector<std::uint8_t>& bytes,
                                      const DocumentBudget& budget = kReceivedDocumentBudget,
                                      const OutlineCheck& check = {}) {
    return parseBinaryPlist(bytes.data(), bytes.size(), budget, check);
}

// A complete binary property list ("bplist00..."). Fails, naming the key path, on a NaN or
// infinite number, on a string holding a NUL character or invalid UTF-8, and on an unsigned
// integer above the signed 64-bit range (which the library cannot write). Null is written as
// the string "$null".
Result<std::vector<std::uint8_t>> writeBinaryPlist(const Value& value);

}  // namespace tolvane::base::coding
