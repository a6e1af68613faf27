/*
 * Encodes and decodes xz streams through liblzma, either into a caller's fixed buffer or into a
 * GrowingBuffer. Both decoders accept concatenated streams within kDecoderMemoryLimit. They
 * translate liblzma's statuses into the whole-buffer report or the growing report.
 */
#include "wire/compression/XzCodec.h"

#include <lzma.h>

namespace tolvane::wire::xzcodec {

namespace {
constexpr std::uint32_t kPreset = 6;
}

std::size_t encodeBuffer(MutableByteView dst, ByteView src) {
    std::size_t written = 0;
    // No integrity check is written into the stream; when dst is too small, liblzma returns an
    // error status and 0 is reported.
    const lzma_ret status = lzma_easy_buffer_encode(kPreset, LZMA_CHECK_NONE, nullptr, src.data(),
                                                    src.size(), dst.data(), &written, dst.size());
    return status == LZMA_OK ? written : 0;
}

std::size_t decodeBuffer(MutableByteView dst, ByteView src) {
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&stream, kDecoderMemoryLimit, LZMA_CONCATENATED) != LZMA_OK) {
        return 0;
    }
    stream.next_in = src.data();
    stream.avail_in = src.size();
    stream.next_out = dst.data();
    stream.avail_out = dst.size();
    // A single call with LZMA_FINISH is enough because all input is present; the stream must end
    // within dst.
    const lzma_ret status = lzma_code(&stream, LZMA_FINISH);
    const std::size_t written = stream.total_out;
    const bool outputFull = stream.avail_out == 0;
    lzma_end(&stream);
    if (status == LZMA_STREAM_END)
        return written;
    // A full dst without a hard error means output was still pending, so dst.size() is returned as
    // the buffer contract asks, even if the stream would have ended right there.
    if ((status == LZMA_OK || status == LZMA_BUF_ERROR) && outputFull)
        return dst.size();
    return 0;
}

std::optional<std::size_t> decodeGrowing(GrowingBuffer& out, ByteView src) {
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&stream, kDecoderMemoryLimit, LZMA_CONCATENATED) != LZMA_OK) {
        return std::nullopt;
    }
    stream.next_in = src.data();
    stream.avail_in = src.size();
    std::size_t written = 0;
    std::optional<std::size_t> result;
    while (true) {
        // Room is added only once the buffer is full, by doubling: 4096 written of 4096 grows the
        // buffer to 8192 unless the limit caps it.
        if (written == out.capacity() && !out.reserve(written + 1))
            break;  // too large
        const std::size_t room = out.capacity() - written;
        stream.next_out = out.data() + written;
        stream.avail_out = room;
        const lzma_ret status = lzma_code(&stream, LZMA_FINISH);
        // avail_out shrinks by exactly what this call wrote, so the difference advances written.
        written += room - stream.avail_out;
        if (status == LZMA_STREAM_END) {
            result = written;
            break;
        }
        // LZMA_OK made progress; LZMA_BUF_ERROR with the output full only needs room.
        if (status != LZMA_OK && !(status == LZMA_BUF_ERROR && stream.avail_out == 0))
            break;
    }
    lzma_end(&stream);
    // None unless the stream ended, meaning malformed input or output beyond the buffer's limit.
    return result;
}

}  // namespace tolvane::wire::xzcodec
