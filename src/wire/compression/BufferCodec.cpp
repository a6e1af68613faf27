/*
 * Dispatches whole-buffer encoding and decoding to the codec for each algorithm, passing each
 * codec's byte count through unchanged.
 */
#include "wire/compression/BufferCodec.h"

#include "wire/compression/Lz4FrameCodec.h"
#include "wire/compression/Lz4RawCodec.h"
#include "wire/compression/XzCodec.h"
#include "wire/compression/ZlibCodec.h"
#include "wire/lzfse/LzfseDecoder.h"
#include "wire/lzfse/LzfseEncoder.h"

namespace tolvane::wire {

std::size_t encodeBuffer(MutableByteView dst, ByteView src, Algorithm algorithm) {
    switch (algorithm) {
        case Algorithm::lz4:
            return lz4framecodec::encodeBuffer(dst, src);
        case Algorithm::lz4Raw:
            return lz4rawcodec::encodeBuffer(dst, src);
        case Algorithm::zlib:
            return zlibcodec::encodeBuffer(dst, src);
        case Algorithm::lzma:
            return xzcodec::encodeBuffer(dst, src);
        case Algorithm::lzfse:
            return lzfse::encodeBuffer(dst, src);
    }
    // Only a value outside the enum reaches here, and 0 reads the same as a codec's failure or
    // lack of room.
    return 0;
}

std::size_t decodeBuffer(MutableByteView dst, ByteView src, Algorithm algorithm) {
    switch (algorithm) {
        case Algorithm::lz4:
            return lz4framecodec::decodeBuffer(dst, src);
        case Algorithm::lz4Raw:
            return lz4rawcodec::decodeBuffer(dst, src);
        case Algorithm::zlib:
            return zlibcodec::decodeBuffer(dst, src);
        case Algorithm::lzma:
            return xzcodec::decodeBuffer(dst, src);
        case Algorithm::lzfse:
            return lzfse::decodeBuffer(dst, src);
    }
    // A value outside the enum gets 0, the same result as malformed input, so the caller handles
    // it as a decode failure.
    return 0;
}

}  // namespace tolvane::wire
