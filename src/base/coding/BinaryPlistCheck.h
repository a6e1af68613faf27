#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/coding/DocumentBudget.h"
#include "base/coding/DocumentOutline.h"

namespace tolvane::base::coding {

// Limits on a binary property list accepted from outside.
struct BinaryPlistLimits {
    std::size_t maxBytes = 64u << 20;
    std::uint64_t maxObjects = kReceivedDocumentBudget.maxNodes;
    std::size_t maxDepth = kReceivedDocumentBudget.maxDepth;
    // Objects may be shared; these bound the tree once every reference is expanded, which is
    // what a reader builds (a few shared objects referenced many times could otherwise expand
    // to billions of nodes). Dictionary keys count as nodes; text counts the bytes of strings
    // (a UTF-16 unit as the three bytes it can take in UTF-8), keys and data.
    std::uint64_t maxExpandedNodes = kReceivedDocumentBudget.maxNodes;
    std::uint64_t maxExpandedTextBytes = kReceivedDocumentBudget.maxStringBytes;
    // The memory of the expanded tree, from its nodes and text (valueTreeBytes).
    std::uint64_t maxExpandedBytes = kReceivedDocumentBudget.maxBytes;

    static BinaryPlistLimits of(const DocumentBudget& budget) {
        BinaryPlistLimits limits;
        limits.maxObjects = budget.maxNodes;
        limits.maxDepth = budget.maxDepth;
        limits.maxExpandedNodes = budget.maxNodes;
        limits.maxExpandedTextBytes = budget.maxStringBytes;
        limits.maxExpandedBytes = budget.maxBytes;
        return limits;
    }
};

// Where the parts of a checked property list are, read from its trailer.
struct BinaryPlistLayout {
    std::uint8_t offsetSize = 0;
    std::uint8_t refSize = 0;
    std::uint64_t rootObject = 0;
    std::uint64_t offsetTable = 0;
};

// Checks the structure of a complete binary property list ("bplist00" ...) before it is read,
// so that the reader can trust offsets and counts: the trailer, the offset table, every
// reachable object's extent and references, reference cycles, nesting depth and expanded size,
// dictionary keys being strings, and the object kinds the player uses (no sets, UIDs or null
// markers). Strings holding a NUL character are refused too, since the records and the writer
// handle text as C strings. Returns the reason for refusing, or the layout.
struct BinaryPlistCheckResult {
    std::optional<std::string> refusal;
    BinaryPlistLayout layout;
    // When the top object is an array or a dictionary. Its text is left at 0: a string may
    // read as null, and a UTF-16 one as fewer bytes than the check counts.
    std::optional<DocumentOutline> outline = std::nullopt;
};

BinaryPlistCheckResult checkBinaryPlist(const std::uint8_t* bytes, std::size_t size,
                                        const BinaryPlistLimits& limits = {});

}  // namespace tolvane::base::coding
