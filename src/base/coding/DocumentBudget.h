#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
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
    // Estimated bytes the value tree (see valueTreeBytes) and the records decoded from it hold
    // together: one bound on the whole read, checked as the tree is built and again as the
    // records are, so a document of cheap values cannot fill the node budget and then the
    // record budget on top of it.
    std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max();
};

// What a value tree holds in memory: each value (container, number, string; a key counts as
// one) takes about 40 bytes, its slot in its container or half of an object member's key and
// value pair with the container's own storage and index, and text takes what it holds.
// Measured on arrays of numbers, on lists of small records and on whole shows: 33 to 40 bytes
// a value besides the text.
inline constexpr std::uint64_t kValueTreeBytesPerNode = 40;

constexpr std::uint64_t valueTreeBytes(std::uint64_t nodes, std::uint64_t textBytes) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    if (textBytes >= most || nodes > (most - textBytes) / kValueTreeBytesPerNode) {
        return most;
    }
    return nodes * kValueTreeBytesPerNode + textBytes;
}

// The budget of every document received from a peer, and the default of the readers.
//
// The largest message a controller sends is a screen state carrying a whole show: 5,000
// slides of 20 layers each, every layer with its placement, medium, blending, playback and
// trim settings, takes about 4.1 million nodes, 20 MB of text and keys, 34 MB of JSON and
// about 100 MB of decoded records; its value tree and records come to 277 MiB by the
// estimates here (265 MiB measured at the peak of reading it). A show of 100,000 plain
// slides (7.3 MB of JSON) comes to 74 MiB; a screen report with 200 display modes a screen is
// tiny next to either. The node, text and record budgets leave half as much again on top of
// the largest show; the memory bound leaves it a sixth more, and more than four times that
// of the 100,000-slide show. A hostile document can make the reader hold little more than
// that show's own read: a list of small records, cheap as a tree and costly as records, once
// held its tree and the whole record budget on top (450 MiB), and now fails as soon as its
// records are seen to be beyond what is left (230 MiB for a million of them).
inline constexpr DocumentBudget kReceivedDocumentBudget{
    .maxNodes = 6'000'000,
    .maxDepth = 200,
    .maxStringBytes = 48u << 20,
    .maxRecordBytes = 160u << 20,
    .maxBytes = 320u << 20,
};

// The reasons a reader gives for a document beyond its budget.
inline constexpr std::string_view kTooManyNodesReason = "the document holds too many values";
inline constexpr std::string_view kTooMuchTextReason = "the document holds too much text";
inline constexpr std::string_view kTooMuchMemoryReason = "the document takes too much memory";

}  // namespace tolvane::base::coding
