/*
 * Raw DEFLATE compression and decompression through zlib into caller-supplied buffers.
 * encodeBuffer and decodeBuffer each make a single Z_FINISH call into a fixed buffer and return a
 * byte count, with 0 meaning failure. decodeGrowing instead calls inflate repeatedly, enlarging
 * the GrowingBuffer each time it fills. Each function creates its own z_stream and ends it before
 * returning, so no state is kept between calls.
 */
#include "wire/compression/ZlibCodec.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace tolvane::wire::zlibcodec {

namespace {
// A negative window-bits value makes zlib use raw DEFLATE with a 2^15-byte window and no header or
// trailer; both directions must use the same value.
constexpr int kRawDeflateWindowBits = -15;
constexpr int kLevel = 5;
constexpr int kMemLevel = 8;

// z_stream counts are uInt, so a buffer longer than UINT_MAX could not be handed over in one call.
bool fitsZlibSizes(MutableByteView dst, ByteView src) {
    return dst.size() <= UINT_MAX && src.size() <= UINT_MAX;
}
}  // namespace

std::size_t encodeBuffer(MutableByteView dst, ByteView src) {
    if (!fitsZlibSizes(dst, src))
        return 0;
    z_stream stream{};
    if (deflateInit2(&stream, kLevel, Z_DEFLATED, kRawDeflateWindowBits, kMemLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        return 0;
    }
    stream.next_in = const_cast<Bytef*>(src.data());
    stream.avail_in = static_cast<uInt>(src.size());
    stream.next_out = dst.data();
    stream.avail_out = static_cast<uInt>(dst.size());
    // One Z_FINISH call returns Z_STREAM_END only if all the input was compressed and all the
    // output fit in dst.
    const int status = deflate(&stream, Z_FINISH);
    const std::size_t written = stream.total_out;
    deflateEnd(&stream);
    return status == Z_STREAM_END ? written : 0;  // anything else: it did not fit
}

std::size_t decodeBuffer(MutableByteView dst, ByteView src) {
    if (!fitsZlibSizes(dst, src))
        return 0;
    z_stream stream{};
    if (inflateInit2(&stream, kRawDeflateWindowBits) != Z_OK)
        return 0;
    stream.next_in = const_cast<Bytef*>(src.data());
    stream.avail_in = static_cast<uInt>(src.size());
    stream.next_out = dst.data();
    stream.avail_out = static_cast<uInt>(dst.size());
    const int status = inflate(&stream, Z_FINISH);
    const std::size_t written = stream.total_out;
    // This is read before inflateEnd so it reflects the state right after the single inflate call.
    const bool outputFull = stream.avail_out == 0;
    inflateEnd(&stream);
    if (status == Z_STREAM_END)
        return written;
    // When the output exactly fills dst, this returns dst.size() without checking whether the
    // stream has ended.
    if ((status == Z_OK || status == Z_BUF_ERROR) && outputFull)
        return dst.size();
    return 0;  // corrupt, or the stream stops before its final block
}

std::optional<std::size_t> decodeGrowing(GrowingBuffer& out, ByteView src) {
    if (src.size() > UINT_MAX)
        return std::nullopt;
    z_stream stream{};
    if (inflateInit2(&stream, kRawDeflateWindowBits) != Z_OK)
        return std::nullopt;
    stream.next_in = const_cast<Bytef*>(src.data());
    stream.avail_in = static_cast<uInt>(src.size());
    std::size_t written = 0;
    std::optional<std::size_t> result;
    while (true) {
        // When the buffer is full it asks for at least one more byte; if reserve refuses, the
        // output limit has been reached and result stays empty.
        if (written == out.capacity() && !out.reserve(written + 1))
            break;  // too large
        // avail_out is uInt, so each call gets at most UINT_MAX bytes of room and the loop
        // continues for larger outputs.
        const std::size_t room = std::min<std::size_t>(out.capacity() - written, UINT_MAX);
        stream.next_out = out.data() + written;
        stream.avail_out = static_cast<uInt>(room);
        const int status = inflate(&stream, Z_NO_FLUSH);
        // The bytes produced by this call are the room offered minus what inflate left unused.
        written += room - stream.avail_out;
        if (status == Z_STREAM_END) {
            result = written;
            break;
        }
        // Z_OK made progress; Z_BUF_ERROR with the output full only needs room. Anything else
        // is corrupt, or the input ends before the final block.
        if (status != Z_OK && !(status == Z_BUF_ERROR && stream.avail_out == 0))
            break;
    }
    inflateEnd(&stream);
    return result;
}

}  // namespace tolvane::wire::zlibcodec
