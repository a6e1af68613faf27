#pragma once

#include <cstddef>
#include <optional>

#include "wire/Bytes.h"
#include "wire/compression/GrowingBuffer.h"

// Raw DEFLATE (no zlib header, no checksum) through zlib, level 5 like the peers' library.
namespace tolvane::wire::zlibcodec {

std::size_t encodeBuffer(MutableByteView dst, ByteView src);
std::size_t decodeBuffer(MutableByteView dst, ByteView src);
// Inflates into `out`, growing it as needed: the decoded size, or none for a malformed or
// incomplete stream or one that needs more than out's limit.
std::optional<std::size_t> decodeGrowing(GrowingBuffer& out, ByteView src);

}  // namespace tolvane::wire::zlibcodec
