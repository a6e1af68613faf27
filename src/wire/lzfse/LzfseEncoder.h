#pragma once

#include <cstddef>

#include "wire/Bytes.h"

namespace tolvane::wire::lzfse {

// Inputs from this size on are written as "bvx2" blocks; smaller ones as one LZVN block when
// that is smaller than the input, else stored.
inline constexpr std::size_t kLzvnInputLimit = 4096;
// Below this size inputs are always stored.
inline constexpr std::size_t kStoredInputLimit = 8;

// Encodes src as an LZFSE stream into dst. Returns the stream size, or 0 when it does not fit
// (a stored block is tried before giving up).
std::size_t encodeBuffer(MutableByteView dst, ByteView src);

}  // namespace tolvane::wire::lzfse
