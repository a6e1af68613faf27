#pragma once

#include <cstddef>

#include "wire/Bytes.h"

// xz streams through liblzma: LZMA2 preset 6 without integrity check when encoding (the peers'
// shape); any check type, several blocks or concatenated streams when decoding.
namespace tolvane::wire::xzcodec {

// Decoder memory is bounded: the dictionary size comes from the sender.
inline constexpr std::uint64_t kDecoderMemoryLimit = 64ull << 20;

std::size_t encodeBuffer(MutableByteView dst, ByteView src);
std::size_t decodeBuffer(MutableByteView dst, ByteView src);

}  // namespace tolvane::wire::xzcodec
