#include "wire/lzfse/LzfseDecoder.h"

#include <cstring>

#include "wire/lzfse/LzfseBlockDecoder.h"
#include "wire/lzfse/LzfseFormat.h"
#include "wire/lzfse/LzvnDecoder.h"

namespace tolvane::wire::lzfse {

namespace {
// The most output per instruction byte: a two-byte long match copies up to 271 bytes.
constexpr std::uint64_t kLzvnMaxExpansion = 136;
}  // namespace

std::size_t decodeBuffer(MutableByteView dst, ByteView src) {
    DecodeOutput out{dst.data(), dst.size(), 0};
    const std::uint8_t* in = src.data();
    const std::uint8_t* const end = src.data() + src.size();
    // On the stack and left uninitialised: a fresh heap block per call costs page faults, and
    // bytes past a block's literals are only ever copied into output positions that are
    // overwritten before they count.
    std::uint8_t literals[kLiteralScratchSize];
    const std::size_t full = dst.size();

    while (true) {
        const auto left = static_cast<std::size_t>(end - in);
        if (left < 4)
            return 0;  // no end-of-stream marker
        const std::uint32_t magic = load32(in);
        if (magic == kEndOfStreamMagic)
            return out.pos;

        if (magic == kUncompressedMagic) {
            if (left < 8)
                return 0;
            const std::uint32_t n = load32(in + 4);
            if (n > left - 8)
                return 0;
            if (n > out.capacity - out.pos)
                return full;
            std::memcpy(out.begin + out.pos, in + 8, n);
            out.pos += n;
            in += 8 + std::size_t{n};
        } else if (magic == kLzvnMagic) {
            if (left < 12)
                return 0;
            const std::uint32_t rawBytes = load32(in + 4);
            const std::uint32_t payloadBytes = load32(in + 8);
            if (payloadBytes > left - 12)
                return 0;
            // A block that claims more than its instructions could produce is broken; saying
            // so now spares the caller retries with ever larger buffers.
            if (rawBytes > std::uint64_t{payloadBytes} * kLzvnMaxExpansion)
                return 0;
            if (rawBytes > out.capacity - out.pos)
                return full;
            if (decodeLzvnBlock(in + 12, payloadBytes, rawBytes, out) != BlockResult::ok)
                return 0;
            in += 12 + std::size_t{payloadBytes};
        } else if (magic == kV1Magic || magic == kV2Magic) {
            LzfseBlockHeader header;
            std::size_t headerSize = 0;
            const bool parsed = magic == kV1Magic ? parseV1Header(in, left, header, headerSize)
                                                  : parseV2Header(in, left, header, headerSize);
            if (!parsed)
                return 0;
            const std::size_t payloadBytes =
                std::size_t{header.literalPayloadBytes} + header.lmdPayloadBytes;
            if (payloadBytes > left - headerSize)
                return 0;
            if (header.rawBytes > std::uint64_t{header.matchCount} * (kMaxLValue + kMaxMValue))
                return 0;  // more than its commands could produce
            if (header.rawBytes > out.capacity - out.pos)
                return full;
            if (decodeLzfseBlock(header, in + headerSize, literals, out) != BlockResult::ok) {
                return 0;
            }
            in += headerSize + payloadBytes;
        } else {
            return 0;
        }
    }
}

}  // namespace tolvane::wire::lzfse
