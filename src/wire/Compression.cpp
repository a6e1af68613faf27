/*
 * Chooses a payload's wire format by size and compresses it, falling back to the plain form when
 * compression is skipped or fails.
 */
#include "wire/Compression.h"

#include "wire/compression/BufferCodec.h"

namespace tolvane::wire {

PayloadType formatForSize(PayloadType requested, std::size_t payloadSize) {
    if (payloadSize < kSmallestAutoCompressedPayload)
        return requested;
    if (requested == PayloadType::json)
        return PayloadType::jsonLZFSE;
    if (requested == PayloadType::plist)
        return PayloadType::plistLZFSE;
    return requested;
}

EncodedPayload compress(Bytes encoded, PayloadType format) {
    const PayloadType plain = plainFormat(format);
    const auto algorithm = compressionAlgorithm(format);
    // At 1472 bytes or fewer, or for a format without an algorithm, the bytes go out unchanged
    // under the plain format.
    if (encoded.size() <= kLargestPlainOnlyPayload || !algorithm) {
        return {plain, std::move(encoded)};
    }
    Bytes compressed(encoded.size());
    const std::size_t written = encodeBuffer(compressed, encoded, *algorithm);
    // A zero count from the codec means no compressed form fit the input-sized buffer, so the
    // payload stays plain.
    if (written == 0)
        return {plain, std::move(encoded)};
    compressed.resize(written);
    return {format, std::move(compressed)};
}

}  // namespace tolvane::wire
