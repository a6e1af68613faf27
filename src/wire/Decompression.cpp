#include "wire/Decompression.h"

#include <algorithm>

#include "wire/compression/GrowingBuffer.h"
#include "wire/compression/Lz4FrameCodec.h"
#include "wire/compression/XzCodec.h"
#include "wire/compression/ZlibCodec.h"
#include "wire/lzfse/LzfseDecoder.h"

namespace tolvane::wire {

namespace {
constexpr std::size_t kCapacityFactor = 17;
constexpr std::size_t kMinimumCapacity = 128;
// One byte beyond the cap lets a result of exactly the cap through the retry rule.
constexpr std::size_t kLargestBuffer = kMaxDecompressedSize + 1;

std::size_t startingCapacity(ByteView compressed, std::optional<std::size_t> capacity) {
    std::size_t size;
    if (capacity) {
        size = *capacity;
    } else {
        size = compressed.size() > kLargestBuffer / kCapacityFactor
                   ? kLargestBuffer
                   : std::max(compressed.size() * kCapacityFactor, kMinimumCapacity);
    }
    return std::clamp<std::size_t>(size, 1, kLargestBuffer);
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
            break;
    }
    return std::nullopt;
}

}  // namespace

GQuorlinResult<Bytes> decompress(ByteView compressed, Algorithm algorithm,
                                 std::optional<std::size_t> capacity) {
    if (algorithm == Algorithm::lz4Raw)
        return decompress(compressed, algorithm, capacity, decodeBuffer);
    GrowingBuffer out(startingCapacity(compressed, capacity), kMaxDecompressedSize);
    const auto decoded = decodeGrowing(out, compressed, algorithm);
    if (!decoded || *decoded == 0)
        return GQuorlinError::decompressionFailure;
    return std::move(out).finish(*decoded);
}

GQuorlinResult<Bytes> decompress(ByteView compressed, Algorithm algorithm,
                                 std::optional<std::size_t> capacity,
                                 const BufferDecoder& decoder) {
    std::size_t size = startingCapacity(compressed, capacity);
    while (true) {
        Bytes out(size);
        const std::size_t decoded = decoder(out, compressed, algorithm);
        if (decoded == 0 || decoded > size)
            return GQuorlinError::decompressionFailure;
        if (decoded < size) {
            out.resize(decoded);
            return out;
        }
        if (size == kLargestBuffer)
            return GQuorlinError::decompressionFailure;
        size = size > kLargestBuffer / 2 ? kLargestBuffer : size * 2;
    }
}

}  // namespace tolvane::wire
