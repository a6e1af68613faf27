#include "wire/Decompression.h"

#include <algorithm>

namespace tolvane::wire {

namespace {
constexpr std::size_t kCapacityFactor = 17;
constexpr std::size_t kMinimumCapacity = 128;
// One byte beyond the cap lets a result of exactly the cap through.
constexpr std::size_t kLargestBuffer = kMaxDecompressedSize + 1;
}  // namespace

GQuorlinResult<Bytes> decompress(ByteView compressed, Algorithm algorithm,
                                 std::optional<std::size_t> capacity,
                                 const BufferDecoder& decoder) {
    std::size_t size;
    if (capacity) {
        size = *capacity;
    } else {
        size = compressed.size() > kLargestBuffer / kCapacityFactor
                   ? kLargestBuffer
                   : std::max(compressed.size() * kCapacityFactor, kMinimumCapacity);
    }
    size = std::clamp<std::size_t>(size, 1, kLargestBuffer);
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
