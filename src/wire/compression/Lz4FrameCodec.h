#pragma once

#include <cstddef>
#include <optional>

#include "wire/Bytes.h"
#include "wire/compression/GrowingBuffer.h"

// LZ4 in the peers' block frame: "bv41" + decoded size + encoded size + one LZ4 block,
// "bv4-" + size + stored bytes, "bv4$" at the end; all sizes u32 little-endian. A block may
// refer back into the output of earlier blocks.
namespace tolvane::wire::lz4framecodec {

// Plaintext per block when encoding.
inline constexpr std::size_t kBlockSize = 64 * 1024;

std::size_t encodeBuffer(MutableByteView dst, ByteView src);
std::size_t decodeBuffer(MutableByteView dst, ByteView src);
// Decodes into `out`, growing it block by block: the decoded size, or none for malformed input
// or output beyond out's limit.
std::optional<std::size_t> decodeGrowing(GrowingBuffer& out, ByteView src);

}  // namespace tolvane::wire::lz4framecodec
