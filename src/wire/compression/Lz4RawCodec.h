#pragma once

#include <cstddef>

#include "wire/Bytes.h"

// One bare LZ4 block through liblz4.
namespace tolvane::wire::lz4rawcodec {

std::size_t encodeBuffer(MutableByteView dst, ByteView src);
std::size_t decodeBuffer(MutableByteView dst, ByteView src);

}  // namespace tolvane::wire::lz4rawcodec
