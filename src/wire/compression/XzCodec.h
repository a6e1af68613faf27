#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "wire/Bytes.h"
#include "wire/compression/GrowingBuffer.h"

// xz streams through liblzma: LZMA2 preset 6 without integrity check when encoding (the peers'
// shape); any check type, several blocks or concatenated streams when decoding.
namespace tolvane::wire::xzcodec {

// Decoder memory is bounded: the dictionary size comes from the sender.
inline constexpr std::uint64_t kDecoderMemoryLimit = 64ull << 20;

std::size_t encodeBuffer(MutableByteView dst, ByteView src);
std::size_t decodeBuffer(MutableByteView dst, ByteView src);
// Decodes into `out`, growing it as needed: the decoded size, or none for a malformed or
// incomplete stream or one that needs more than out's limit.
std::optional<std::size_t> decodeGrowing(GrowingBuffer& out, ByteView src);

}  // namespace tolvane::wire::xzcodec
