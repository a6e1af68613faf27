#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tolvane::base::coding {

// Limits on a binary property list accepted from outside.
struct BinaryPlistLimits {
    std::size_t maxBytes = 64u << 20;
    std::uint64_t maxObjects = 1u << 20;
    std::size_t maxDepth = 200;
    // Objects may be shared; these bound the tree once every reference is expanded, which is
    // what a parser builds (a few shared objects referenced many times could otherwise expand
    // to billions of nodes).
    std::uint64_t maxExpandedNodes = 1u << 20;
    std::uint64_t maxExpandedPayloadBytes = 64u << 20;
};

// What the check learned that the parser's own API cannot tell.
struct BinaryPlistFacts {
    // An 8-byte integer with its top bit set (a negative number) occurs.
    bool hasNegativeInteger = false;
    // A 16-byte integer above the signed 64-bit range (an unsigned 64-bit number) occurs.
    bool hasLargeUnsigned = false;
};

// Checks the structure of a complete binary property list ("bplist00" ...) before it is handed
// to the parsing library, which trusts offsets and counts and walks references recursively:
// the trailer, the offset table, every reachable object's extent and references, reference
// cycles, nesting depth and expanded size, and the object kinds the player uses (no sets, UIDs
// or null markers). Strings holding a NUL character are refused too: the library keeps strings
// as C strings beside a stored length and aborts or reads past the end when the two disagree.
// Returns the reason for refusing, or the facts.
struct BinaryPlistCheckResult {
    std::optional<std::string> refusal;
    BinaryPlistFacts facts;
};

BinaryPlistCheckResult checkBinaryPlist(const std::uint8_t* bytes, std::size_t size,
                                        const BinaryPlistLimits& limits = {});

}  // namespace tolvane::base::coding
