#pragma once

#include <cstddef>

#include "wire/Bytes.h"
#include "wire/compression/Algorithm.h"

// Whole-buffer coding with the results peers' compression library gives, which the control
// protocol's size and retry rules are built on.
namespace tolvane::wire {

// Bytes written to dst, or 0 when the whole result does not fit in dst (or on error).
std::size_t encodeBuffer(MutableByteView dst, ByteView src, Algorithm algorithm);

// Bytes decoded into dst; dst.size() when the output fills dst, whether it fits exactly or
// needs more room; 0 for malformed or incomplete input (or an empty result).
std::size_t decodeBuffer(MutableByteView dst, ByteView src, Algorithm algorithm);

}  // namespace tolvane::wire
