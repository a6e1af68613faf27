#include "wire/compression/Lz4RawCodec.h"

#include <lz4.h>

#include <climits>

namespace tolvane::wire::lz4rawcodec {

namespace {
// Each LZ4 input byte yields at most 255 output bytes (a run-length byte of a match), plus
// the fixed tail of a block.
std::size_t largestOutputFor(std::size_t inputSize) {
    return inputSize * 255 + 64;
}
}  // namespace

std::size_t encodeBuffer(MutableByteView dst, ByteView src) {
    if (src.size() > LZ4_MAX_INPUT_SIZE)
        return 0;
    const int capacity = dst.size() > INT_MAX ? INT_MAX : static_cast<int>(dst.size());
    const int written = LZ4_compress_default(reinterpret_cast<const char*>(src.data()),
                                             reinterpret_cast<char*>(dst.data()),
                                             static_cast<int>(src.size()), capacity);
    return written > 0 ? static_cast<std::size_t>(written) : 0;
}

std::size_t decodeBuffer(MutableByteView dst, ByteView src) {
    if (src.size() > INT_MAX || dst.size() > INT_MAX)
        return 0;
    const int decoded = LZ4_decompress_safe(
        reinterpret_cast<const char*>(src.data()), reinterpret_cast<char*>(dst.data()),
        static_cast<int>(src.size()), static_cast<int>(dst.size()));
    if (decoded >= 0)
        return static_cast<std::size_t>(decoded);
    // A bare block does not say how large it decodes; liblz4 reports a too-small buffer and
    // a malformed block alike. Only a buffer that could hold any output settles it.
    return dst.size() < largestOutputFor(src.size()) ? dst.size() : 0;
}

}  // namespace tolvane::wire::lz4rawcodec
