#include "wire/lzfse/LzfseDecoder.h"

#include <cstring>

#include "wire/lzfse/LzfseBlockDecoder.h"
#include "wire/lzfse/LzfseFormat.h"
#include "wire/lzfse/LzvnDecoder.h"

namespace tolvane::wire::lzfse {

namespace {
// The most output per instruction byte: a two-byte long match copies up to 271 bytes.
constexpr std::uint64_t kLzvnMaxExpansion = 136;

// Decodes the whole stream into `buffer`, which gets room for each block's stated size before
// the block is decoded. Earlier output stays in the buffer (matches reach back into it).
template <class Output>
BlockDecodeEnd decodeStream(Output& buffer, ByteView src, std::size_t& decoded) {
    DecodeOutput out{buffer.data(), buffer.capacity(), 0};
    const auto makeRoom = [&](std::size_t bytes) {
        if (bytes <= out.capacity - out.pos)
            return true;
        if (!buffer.reserve(out.pos + bytes))
            return false;
        out.begin = buffer.data();
        out.capacity = buffer.capacity();
        return true;
    };
    const std::uint8_t* in = src.data();
    const std::uint8_t* const end = src.data() + src.size();
    // On the stack and left uninitialised: a fresh heap block per call costs page faults, and
    // bytes past a block's literals are only ever copied into output positions that are
    // overwritten before they count.
    std::uint8_t literals[kLiteralScratchSize];

    while (true) {
        const auto left = static_cast<std::size_t>(end - in);
        if (left < 4)
            return BlockDecodeEnd::malformed;  // no end-of-stream marker
        const std::uint32_t magic = load32(in);
        if (magic == kEndOfStreamMagic) {
            decoded = out.pos;
            return BlockDecodeEnd::decoded;
        }

        if (magic == kUncompressedMagic) {
            if (left < 8)
                return BlockDecodeEnd::malformed;
            const std::uint32_t n = load32(in + 4);
            if (n > left - 8)
                return BlockDecodeEnd::malformed;
            if (!makeRoom(n))
                return BlockDecodeEnd::noRoom;
            std::memcpy(out.begin + out.pos, in + 8, n);
            out.pos += n;
            in += 8 + std::size_t{n};
        } else if (magic == kLzvnMagic) {
            if (left < 12)
                return BlockDecodeEnd::malformed;
            const std::uint32_t rawBytes = load32(in + 4);
            const std::uint32_t payloadBytes = load32(in + 8);
            if (payloadBytes > left - 12)
                return BlockDecodeEnd::malformed;
            // A block that claims more than its instructions could produce is broken; saying
            // so now spares the caller retries with ever larger buffers.
            if (rawBytes > std::uint64_t{payloadBytes} * kLzvnMaxExpansion)
                return BlockDecodeEnd::malformed;
            if (!makeRoom(rawBytes))
                return BlockDecodeEnd::noRoom;
            if (decodeLzvnBlock(in + 12, payloadBytes, rawBytes, out) != BlockResult::ok)
                return BlockDecodeEnd::malformed;
            in += 12 + std::size_t{payloadBytes};
        } else if (magic == kV1Magic || magic == kV2Magic) {
            LzfseBlockHeader header;
            std::size_t headerSize = 0;
            const bool parsed = magic == kV1Magic ? parseV1Header(in, left, header, headerSize)
                                                  : parseV2Header(in, left, header, headerSize);
            if (!parsed)
                return BlockDecodeEnd::malformed;
            const std::size_t payloadBytes =
                std::size_t{header.literalPayloadBytes} + header.lmdPayloadBytes;
            if (payloadBytes > left - headerSize)
                return BlockDecodeEnd::malformed;
            if (header.rawBytes > std::uint64_t{header.matchCount} * (kMaxLValue + kMaxMValue))
                return BlockDecodeEnd::malformed;  // more than its commands could produce
            if (!makeRoom(header.rawBytes))
                return BlockDecodeEnd::noRoom;
            if (decodeLzfseBlock(header, in + headerSize, literals, out) != BlockResult::ok) {
                return BlockDecodeEnd::malformed;
            }
            in += headerSize + payloadBytes;
        } else {
            return BlockDecodeEnd::malformed;
        }
    }
}

}  // namespace

std::size_t decodeBuffer(MutableByteView dst, ByteView src) {
    FixedBuffer out(dst);
    std::size_t decoded = 0;
    const BlockDecodeEnd end = decodeStream(out, src, decoded);
    return bufferDecodeResult(end, decoded, dst.size());
}

std::optional<std::size_t> decodeGrowing(GrowingBuffer& out, ByteView src) {
    std::size_t decoded = 0;
    const BlockDecodeEnd end = decodeStream(out, src, decoded);
    return growingDecodeResult(end, decoded);
}

}  // namespace tolvane::wire::lzfse
