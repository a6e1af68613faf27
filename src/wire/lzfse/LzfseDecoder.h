#pragma once

#include <cstddef>

#include "wire/Bytes.h"

namespace tolvane::wire::lzfse {

// Decodes a whole LZFSE stream ("bvx-", "bvxn", "bvx1", "bvx2" blocks up to "bvx$") into dst.
// Returns the decoded size; dst.size() when the output does not fit (or fills dst exactly);
// 0 for malformed or incomplete input. Never reads or writes outside src and dst.
std::size_t decodeBuffer(MutableByteView dst, ByteView src);

}  // namespace tolvane::wire::lzfse
