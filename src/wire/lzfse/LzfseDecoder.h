#pragma once

#include <cstddef>
#include <optional>

#include "wire/Bytes.h"
#include "wire/compression/GrowingBuffer.h"

namespace tolvane::wire::lzfse {

// Decodes a whole LZFSE stream ("bvx-", "bvxn", "bvx1", "bvx2" blocks up to "bvx$") into dst.
// Returns the decoded size; dst.size() when the output does not fit (or fills dst exactly);
// 0 for malformed or incomplete input. Never reads or writes outside src and dst.
std::size_t decodeBuffer(MutableByteView dst, ByteView src);
// Decodes into `out`, growing it block by block: the decoded size, or none for malformed input
// or output beyond out's limit.
std::optional<std::size_t> decodeGrowing(GrowingBuffer& out, ByteView src);

}  // namespace tolvane::wire::lzfse
