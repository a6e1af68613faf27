#pragma once

#include <cstddef>

#include "base/coding/DocumentBudget.h"
#include "wire/Decompression.h"

namespace tolvane::wire {

// What one received payload may cost to decode: how far it may decompress, what reading the
// document may build, and the most memory the whole decode holds at its peak within those
// bounds (what it claims of the shared decode budget).
struct DecodeLimits {
    std::size_t maxDecompressedSize;
    base::coding::DocumentBudget document;
    std::size_t peakBytes;
};

// Messages that may carry a whole show: HTTP bodies, and anything read without a narrower
// bound. At its peak a decode holds the document beside the tree being read from it, or the
// tree beside its records.
inline constexpr DecodeLimits kMessageDecodeLimits{
    .maxDecompressedSize = kMaxDecompressedSize,
    .document = base::coding::kReceivedDocumentBudget,
    .peakBytes = kMaxDecompressedSize + base::coding::kReceivedDocumentBudget.maxBytes,
};

// One datagram: at most 65,507 bytes on the wire. The most compressible screen state we could
// build (a 10,000-slide show of near-identical slides) packs 6.7 MB of JSON into 59 KB with
// LZMA, the strongest of the algorithms, and no property list or other algorithm packs more;
// real shows compress less. The bounds leave room above that: reading such a state takes one
// value per 8 bytes of JSON and records of about 3 times the text. At these bounds the costliest
// hostile datagram peaks near 110 MB and half a second of CPU, against 330 MB and two seconds
// within the message bounds.
inline constexpr std::size_t kMaxDatagramDecompressedSize = 8u << 20;
inline constexpr DecodeLimits kDatagramDecodeLimits{
    .maxDecompressedSize = kMaxDatagramDecompressedSize,
    .document =
        {
            .maxNodes = 1'500'000,
            .maxDepth = base::coding::kReceivedDocumentBudget.maxDepth,
            .maxStringBytes = kMaxDatagramDecompressedSize,
            .maxRecordBytes = 32u << 20,
            // No tighter than the other bounds together.
            .maxBytes = base::coding::valueTreeBytes(1'500'000, kMaxDatagramDecompressedSize) +
                        (32u << 20),
        },
    .peakBytes = 128u << 20,
};

// The memory the decodes that bring no memory of their own share (a control node claims its
// decodes' memory from shares of its own, one for each kind of sender): one message of the
// largest kind, with room beside it for two datagrams decoding at the same time. Two messages
// of the largest kind never decode at once.
inline constexpr std::size_t kSharedDecodeMemory =
    kMessageDecodeLimits.peakBytes + 2 * kDatagramDecodeLimits.peakBytes;
static_assert(2 * kMessageDecodeLimits.peakBytes > kSharedDecodeMemory);

// The most a decode within `limits` can hold for a payload of `payloadSize` bytes: a plain
// payload bounds the document it is; a compressed one may expand up to the limit.
std::size_t decodeMemoryClaim(const DecodeLimits& limits, std::size_t payloadSize, bool compressed);

}  // namespace tolvane::wire
