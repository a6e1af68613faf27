#include "wire/compression/Lz4FrameCodec.h"

#include <lz4.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "wire/lzfse/LzfseFormat.h"

namespace tolvane::wire::lz4framecodec {

namespace {

constexpr std::uint32_t kCompressedMagic = 0x31347662;    // "bv41"
constexpr std::uint32_t kUncompressedMagic = 0x2d347662;  // "bv4-"
constexpr std::uint32_t kEndMagic = 0x24347662;           // "bv4$"
constexpr std::size_t kHistory = 64 * 1024;               // LZ4's longest match distance

using lzfse::load32;
using lzfse::store32;

bool isMagicAt(const std::uint8_t* p, const std::uint8_t* end) {
    if (end - p < 4)
        return false;
    const auto m = load32(p);
    return m == kCompressedMagic || m == kUncompressedMagic || m == kEndMagic;
}

}  // namespace

std::size_t encodeBuffer(MutableByteView dst, ByteView src) {
    auto stream = std::unique_ptr<LZ4_stream_t, decltype(&LZ4_freeStream)>(LZ4_createStream(),
                                                                           &LZ4_freeStream);
    if (!stream)
        return 0;
    std::uint8_t* out = dst.data();
    std::uint8_t* const outEnd = dst.data() + dst.size();
    for (std::size_t offset = 0; offset < src.size(); offset += kBlockSize) {
        const std::size_t length = std::min(kBlockSize, src.size() - offset);
        if (outEnd - out < 12)
            return 0;
        const std::size_t room = static_cast<std::size_t>(outEnd - out) - 12;
        // Successive calls on one stream let a block refer to the plaintext before it.
        const int written = LZ4_compress_fast_continue(
            stream.get(), reinterpret_cast<const char*>(src.data() + offset),
            reinterpret_cast<char*>(out + 12), static_cast<int>(length),
            room > INT_MAX ? INT_MAX : static_cast<int>(room), 1);
        if (written <= 0)
            return 0;
        store32(out, kCompressedMagic);
        store32(out + 4, static_cast<std::uint32_t>(length));
        store32(out + 8, static_cast<std::uint32_t>(written));
        out += 12 + written;
    }
    if (outEnd - out < 4)
        return 0;
    store32(out, kEndMagic);
    return static_cast<std::size_t>(out + 4 - dst.data());
}

namespace {

// Decodes every block into `out`, which gets room for each block's stated size before the block
// is decoded (blocks say how large they decode, so a growing output grows exactly as needed).
template <class Output>
BlockDecodeEnd decodeFrames(Output& out, ByteView src, std::size_t& pos) {
    const std::uint8_t* in = src.data();
    const std::uint8_t* const end = src.data() + src.size();
    pos = 0;
    while (true) {
        const auto left = static_cast<std::size_t>(end - in);
        if (left < 4)
            return BlockDecodeEnd::malformed;
        const std::uint32_t magic = load32(in);
        if (magic == kEndMagic)
            return BlockDecodeEnd::decoded;
        if (magic == kCompressedMagic) {
            if (left < 12)
                return BlockDecodeEnd::malformed;
            const std::uint32_t decodedSize = load32(in + 4);
            const std::uint32_t encodedSize = load32(in + 8);
            if (encodedSize > left - 12 || encodedSize > INT_MAX || decodedSize > INT_MAX) {
                return BlockDecodeEnd::malformed;
            }
            // LZ4 cannot expand more than 255 to 1; a larger claim is broken, and saying so
            // now spares the caller room it would never fill.
            if (decodedSize > std::uint64_t{encodedSize} * 255 + 64)
                return BlockDecodeEnd::malformed;
            if (!out.reserve(pos + decodedSize))
                return BlockDecodeEnd::noRoom;
            const std::size_t history = std::min(pos, kHistory);
            std::uint8_t* const at = out.data() + pos;
            const int decoded = LZ4_decompress_safe_usingDict(
                reinterpret_cast<const char*>(in + 12), reinterpret_cast<char*>(at),
                static_cast<int>(encodedSize), static_cast<int>(decodedSize),
                reinterpret_cast<const char*>(at - history), static_cast<int>(history));
            if (decoded < 0 || static_cast<std::uint32_t>(decoded) != decodedSize)
                return BlockDecodeEnd::malformed;
            pos += decodedSize;
            in += 12 + std::size_t{encodedSize};
        } else if (magic == kUncompressedMagic) {
            if (left < 8)
                return BlockDecodeEnd::malformed;
            const std::uint32_t size = load32(in + 4);
            // Two layouts of a stored block are in circulation: magic + size, and magic + size
            // + the same size again. Take the second only where the first cannot be right.
            std::size_t headerSize = 8;
            const bool oneSizeFits = size <= left - 8 && isMagicAt(in + 8 + size, end);
            if (!oneSizeFits) {
                const bool twoSizesFit = left >= 12 && load32(in + 8) == size &&
                                         size <= left - 12 && isMagicAt(in + 12 + size, end);
                if (!twoSizesFit)
                    return BlockDecodeEnd::malformed;
                headerSize = 12;
            }
            if (!out.reserve(pos + size))
                return BlockDecodeEnd::noRoom;
            std::memcpy(out.data() + pos, in + headerSize, size);
            pos += size;
            in += headerSize + size;
        } else {
            return BlockDecodeEnd::malformed;
        }
    }
}

}  // namespace

std::size_t decodeBuffer(MutableByteView dst, ByteView src) {
    FixedBuffer out(dst);
    std::size_t decoded = 0;
    const BlockDecodeEnd end = decodeFrames(out, src, decoded);
    return bufferDecodeResult(end, decoded, dst.size());
}

std::optional<std::size_t> decodeGrowing(GrowingBuffer& out, ByteView src) {
    std::size_t decoded = 0;
    const BlockDecodeEnd end = decodeFrames(out, src, decoded);
    return growingDecodeResult(end, decoded);
}

}  // namespace tolvane::wire::lz4framecodec
