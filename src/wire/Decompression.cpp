/*
 * Turns a compressed payload into bytes, never producing more than the limit. Most algorithms
 * decode once into a GrowingBuffer whose starting size comes from startingCapacity and which grows
 * toward the limit as the codec writes. Raw LZ4 blocks go through the retry loop instead. That
 * loop decodes the whole input into a fixed buffer and starts again with twice the size while the
 * output fills the buffer. Both paths treat an empty result as a failure.
 */
#include "wire/Decompression.h"

#include <algorithm>

#include "wire/compression/GrowingBuffer.h"
#include "wire/compression/Lz4FrameCodec.h"
#include "wire/compression/XzCodec.h"
#include "wire/compression/ZlibCodec.h"
#include "wire/lzfse/LzfseDecoder.h"

namespace tolvane::wire {

namespace {
// The output size expected per input byte when the caller gives no capacity.
constexpr std::size_t kCapacityFactor = 17;
constexpr std::size_t kMinimumCapacity = 128;

// One byte beyond the limit lets a result of exactly the limit through the retry rule.
std::size_t largestBuffer(std::size_t limit) {
    // The retry loop only accepts output shorter than its buffer. With limit 1000 the buffer
    // reaches 1001, so 1000 bytes pass and 1001 fail.
    return limit + 1;
}

std::size_t startingCapacity(ByteView compressed, std::optional<std::size_t> capacity,
                             std::size_t limit) {
    const std::size_t largest = largestBuffer(limit);
    std::size_t size;
    if (capacity) {
        size = *capacity;
    } else {
        // Dividing `largest` instead of multiplying the input size avoids an overflow. For
        // example, 10 input bytes give max(170, 128) = 170, and 5 bytes give 128.
        size = compressed.size() > largest / kCapacityFactor
                   ? largest
                   : std::max(compressed.size() * kCapacityFactor, kMinimumCapacity);
    }
    // A given capacity of 0 becomes 1, so doubling can proceed, and any size is cut to `largest`.
    return std::clamp<std::size_t>(size, 1, largest);
}

std::optional<std::size_t> decodeGrowing(GrowingBuffer& out, ByteView compressed,
                                         Algorithm algorithm) {
    switch (algorithm) {
        case Algorithm::lz4:
            return lz4framecodec::decodeGrowing(out, compressed);
        case Algorithm::zlib:
            return zlibcodec::decodeGrowing(out, compressed);
        case Algorithm::lzma:
            return xzcodec::decodeGrowing(out, compressed);
        case Algorithm::lzfse:
            return lzfse::decodeGrowing(out, compressed);
        case Algorithm::lz4Raw:
            // Raw LZ4 has no growing decoder and goes to the retry path before reaching this, so
            // here it yields none.
            break;
    }
    return std::nullopt;
}

}  // namespace

GQuorlinResult<Bytes> decompress(ByteView compressed, Algorithm algorithm,
                                 std::optional<std::size_t> capacity, std::size_t limit) {
    if (algorithm == Algorithm::lz4Raw)
        return decompress(compressed, algorithm, capacity, decodeBuffer, limit);
    GrowingBuffer out(startingCapacity(compressed, capacity, limit), limit);
    const auto decoded = decodeGrowing(out, compressed, algorithm);
    if (!decoded || *decoded == 0)
        return GQuorlinError::decompressionFailure;
    return std::move(out).finish(*decoded);
}

GQuorlinResult<Bytes> decompress(ByteView compressed, Algorithm algorithm,
                                 std::optional<std::size_t> capacity, const BufferDecoder& decoder,
                                 std::size_t limit) {
    const std::size_t largest = largestBuffer(limit);
    std::size_t size = startingCapacity(compressed, capacity, limit);
    while (true) {
        Bytes out(size);
        const std::size_t decoded = decoder(out, compressed, algorithm);
        // A count above the buffer size cannot be real output and is treated like malformed input.
        if (decoded == 0 || decoded > size)
            return GQuorlinError::decompressionFailure;
        // Output shorter than the buffer cannot have been cut off, so it is complete.
        if (decoded < size) {
            out.resize(decoded);
            return out;
        }
        // A full buffer of limit + 1 bytes means the output is larger than the limit.
        if (size == largest)
            return GQuorlinError::decompressionFailure;
        // With size 170 and largest 1001, the size goes to 340, then 680, then jumps to 1001
        // because 680 is above 500.
        size = size > largest / 2 ? largest : size * 2;
    }
}

}  // namespace tolvane::wire
