#pragma once

#include <cstddef>

#include "wire/Bytes.h"

// Raw DEFLATE (no zlib header, no checksum) through zlib, level 5 like the peers' library.
namespace tolvane::wire::zlibcodec {

std::size_t encodeBuffer(MutableByteView dst, ByteView src);
std::size_t decodeBuffer(MutableByteView dst, ByteView src);

}  // namespace tolvane::wire::zlibcodec
