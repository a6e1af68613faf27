#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "wire/Bytes.h"
#include "wire/GQuorlinError.h"
#include "wire/compression/Algorithm.h"
#include "wire/compression/BufferCodec.h"

namespace tolvane::wire {

// No received payload may decode to more than this: a few hundred compressed bytes could
// otherwise expand to gigabytes. Far above any real message.
inline constexpr std::size_t kMaxDecompressedSize = 64u << 20;

// The whole-buffer decoder decompression runs on (replaceable in tests).
using BufferDecoder = std::function<std::size_t(MutableByteView, ByteView, Algorithm)>;

// Decodes into one buffer, starting at `capacity` (default 17 times the input, at least 128
// bytes) and doubling while the output fills the buffer, since a full buffer cannot tell an
// exact fit from a cut-off. Fails with decompressionFailure on malformed input, on an empty
// result and on output beyond kMaxDecompressedSize.
GQuorlinResult<Bytes> decompress(ByteView compressed, Algorithm algorithm,
                                 std::optional<std::size_t> capacity = std::nullopt,
                                 const BufferDecoder& decoder = decodeBuffer);

}  // namespace tolvane::wire
