#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvane::base::coding {

// What reading one document (JSON text or a binary property list) may cost. The readers refuse
// a document beyond it before building the rest of it, and never allocate on a count the
// document states beyond what the budget allows, so a few kilobytes that decompress to a huge
// document cost bounded time and memory.
struct DocumentBudget {
    // Values of every kind, containers included, plus one per object key: a million-member
    // object costs what a two-million-element array does.
    std::uint64_t maxNodes;
    // Containers inside containers; also bounds the stack of anything that walks the tree.
    std::size_t maxDepth;
    // Bytes of strings, object keys and data, as read (each reference to a shared property-list
    // object counts again, since it is copied each time).
    std::uint64_t maxStringBytes;
    // Estimated bytes of the records decoded from the value tree (see Decoder); records can be
    // far larger than the values they are read from (an empty object becomes a whole record).
    std::uint64_t maxRecordBytes;
};

// The budget of every document received from a peer, and the default of the readers.
//
// The largest message a controller sends is a screen state carrying a whole show: 5,000
// slides of 20 layers each, every layer with its placement, medium, blending, playback and
// trim settings, takes about 4.1 million nodes, 20 MB of text and keys, 34 MB of JSON and
// about 100 MB of decoded records; a screen report with 200 display modes a screen is tiny
// next to it. The budget leaves half as much again on top of that show (and room for half as
// many records again), and keeps the worst document it admits within 512 MiB while it is read:
// the worst combination, every node and all the text spent on one table of records, peaks at
// about 490 MiB counting the document, the value tree and the records.
inline constexpr DocumentBudget kReceivedDocumentBudget{
    .maxNodes = 6'000'000,
    .maxDepth = 200,
    .maxStringBytes = 48u << 20,
    .maxRecordBytes = 160u << 20,
};

// The reasons a reader gives for a document beyond its budget.
inline constexpr std::string_view kTooManyNodesReason = "the document holds too many values";
inline constexpr std::string_view kTooMuchTextReason = "the document holds too much text";

}  // namespace tolvane::base::coding
