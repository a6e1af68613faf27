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

// The whole-buffer decoder the retry rule runs on (replaceable in tests).
using BufferDecoder = std::function<std::size_t(MutableByteView, ByteView, Algorithm)>;

// Decompresses a payload. The output starts at `capacity` (default 17 times the input, at
// least 128 bytes) and doubles while it is too small. Fails with decompressionFailure on
// malformed input, on an empty result and on output beyond `limit` bytes.
//
// Every algorithm but LZ4 raw decodes once, growing its output as it goes (xz and raw DEFLATE
// stream; LZ4 frames and LZFSE blocks state their sizes). A bare LZ4 block states nothing, so
// it follows the retry rule below.
GQuorlinResult<Bytes> decompress(ByteView compressed, Algorithm algorithm,
                                 std::optional<std::size_t> capacity = std::nullopt,
                                 std::size_t limit = kMaxDecompressedSize);

// The retry rule: decodes the whole input into one buffer of the starting capacity, and again
// into one twice as large while the output fills the buffer, since a full buffer cannot tell
// an exact fit from a cut-off. Gives the same results as decompress() for every input.
GQuorlinResult<Bytes> decompress(ByteView compressed, Algorithm algorithm,
                                 std::optional<std::size_t> capacity, const BufferDecoder& decoder,
                                 std::size_t limit = kMaxDecompressedSize);

}  // namespace tolvane::wire
