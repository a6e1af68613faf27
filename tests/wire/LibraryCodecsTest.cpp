/*
 * Checks encodeBuffer output against decoders built straight on zlib, liblzma and liblz4, and
 * against our own decodeBuffer. It also pins the xz stream header and requires deflate output
 * byte-identical to stored vectors. It exercises the LZ4 frame reader on stored blocks and broken
 * frames. lz4Frame walks our block framing by hand, and the other helpers each make one library
 * call. Each helper gets one byte more room than the expected size, so extra output shows up as a
 * mismatch instead of being cut off.
 */
#include <gtest/gtest.h>
#include <lz4.h>
#include <lzma.h>
#include <zlib.h>

#include <string>

#include "LzfseTestData.h"
#include "Vectors.h"
#include "wire/compression/BufferCodec.h"
#include "wire/lzfse/LzfseFormat.h"

namespace tolvane::wire {
namespace {

using lzfse::load32;
using testing::DataKind;
using testing::makeData;
using testing::readVector;

// Twice the input plus 1024 bytes leaves room even for incompressible data. The buffer is then
// shrunk to the length encodeBuffer returns.
Bytes encodeWith(Algorithm algorithm, const Bytes& plain) {
    Bytes out(plain.size() * 2 + 1024);
    out.resize(encodeBuffer(out, plain, algorithm));
    return out;
}

// The plain library decoders, straight from their documentation, independent of ours.
Bytes inflateRaw(const Bytes& stream, std::size_t size) {
    Bytes out(size + 1);
    z_stream z{};
    // windowBits of -15 selects raw deflate with no zlib header or checksum.
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // With the whole input and a large enough output, one Z_FINISH call must reach the stream end.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

Bytes unxz(const Bytes& stream, std::size_t size) {
    Bytes out(size + 1);
    // Unlimited memory, no flags and the default allocator (nullptr).
    std::uint64_t memlimit = UINT64_MAX;
    std::size_t inPos = 0, outPos = 0;
    EXPECT_EQ(lzma_stream_buffer_decode(&memlimit, 0, nullptr, stream.data(), &inPos, stream.size(),
                                        out.data(), &outPos, out.size()),
              LZMA_OK);
    out.resize(outPos);
    return out;
}

Bytes lz4Block(const Bytes& block, std::size_t size) {
    Bytes out(size + 1);
    const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()),
                                      reinterpret_cast<char*>(out.data()),
                                      static_cast<int>(block.size()), static_cast<int>(out.size()));
    EXPECT_GE(n, 0);
    // A negative return means a decode error. It is turned into an empty result so the comparison
    // fails instead of resizing to a negative size.
    out.resize(n < 0 ? 0 : n);
    return out;
}

// Reads our "bv41" frame by hand and decodes each block with liblz4, the earlier output as
// its dictionary.
Bytes lz4Frame(const Bytes& frame, std::size_t size) {
    Bytes out(size);
    std::size_t in = 0, pos = 0;
    // Each compressed block is its magic, its decoded size, its encoded size, then the LZ4 data at
    // offset 12. The loop stops at the first word that is not that block magic.
    while (in + 4 <= frame.size() && load32(frame.data() + in) == 0x31347662) {
        const std::uint32_t decoded = load32(frame.data() + in + 4);
        const std::uint32_t encoded = load32(frame.data() + in + 8);
        EXPECT_LE(decoded, 64u * 1024);
        // The dictionary is at most the last 64 KiB of earlier output, the furthest an LZ4 match
        // can reach back.
        const std::size_t dict = std::min<std::size_t>(pos, 64 * 1024);
        const int n = LZ4_decompress_safe_usingDict(
            reinterpret_cast<const char*>(frame.data() + in + 12),
            reinterpret_cast<char*>(out.data() + pos), static_cast<int>(encoded),
            static_cast<int>(decoded), reinterpret_cast<const char*>(out.data() + pos - dict),
            static_cast<int>(dict));
        EXPECT_EQ(n, static_cast<int>(decoded));
        pos += decoded;
        in += 12 + encoded;
    }
    // After the last block, exactly the 4-byte end marker must remain.
    EXPECT_EQ(in + 4, frame.size());
    EXPECT_EQ(load32(frame.data() + in), 0x24347662u);  // "bv4$"
    out.resize(pos);
    return out;
}

TEST(LibraryCodecs, OurOutputDecodesWithThePlainLibrariesAndOurs) {
    // The sizes sit around the 64 KiB block size, from 65536 to 65537, so one block and two blocks
    // are both covered.
    const std::size_t sizes[] = {1, 100, 1473, 9001, 65536, 65537, 200000};
    // The seed moves on for each case, so no two cases share data.
    unsigned seed = 1;
    for (DataKind kind : {DataKind::random, DataKind::text, DataKind::repeatedChunks}) {
        for (std::size_t size : sizes) {
            SCOPED_TRACE(::testing::Message() << static_cast<int>(kind) << " " << size);
            const Bytes plain = makeData(kind, size, seed++);
            const Bytes deflated = encodeWith(Algorithm::zlib, plain);
            const Bytes xz = encodeWith(Algorithm::lzma, plain);
            const Bytes lz4 = encodeWith(Algorithm::lz4, plain);
            const Bytes lz4raw = encodeWith(Algorithm::lz4Raw, plain);
            EXPECT_EQ(inflateRaw(deflated, size), plain);
            EXPECT_EQ(unxz(xz, size), plain);
            EXPECT_EQ(lz4Frame(lz4, size), plain);
            EXPECT_EQ(lz4Block(lz4raw, size), plain);
            for (const auto& [algorithm, stream] :
                 {std::pair{Algorithm::zlib, &deflated}, std::pair{Algorithm::lzma, &xz},
                  std::pair{Algorithm::lz4, &lz4}, std::pair{Algorithm::lz4Raw, &lz4raw}}) {
                // One byte of headroom, as in the helpers, so our decoder's extra output is caught
                // too.
                Bytes out(size + 1);
                out.resize(decodeBuffer(out, *stream, algorithm));
                EXPECT_EQ(out, plain) << static_cast<int>(algorithm);
            }
        }
    }
}

TEST(LibraryCodecs, XzIsWrittenWithoutIntegrityCheck) {
    const Bytes xz = encodeWith(Algorithm::lzma, readVector("json-1k.bin"));
    ASSERT_GE(xz.size(), 12u);
    // Only the first 12 bytes, the stream header, are pinned.
    const Bytes header(xz.begin(), xz.begin() + 12);
    EXPECT_EQ(header,
              (Bytes{0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00, 0x00, 0x00, 0xff, 0x12, 0xd9, 0x41}));
}

TEST(LibraryCodecs, DeflateIsLevelFiveRaw) {
    // Same configuration as the vectors were made with: byte-identical output.
    for (const char* name : {"json-1k", "json-20k", "text-3k", "x17"}) {
        // Byte-for-byte equality with the stored vectors, not just a successful round trip.
        EXPECT_EQ(encodeWith(Algorithm::zlib, readVector(std::string(name) + ".bin")),
                  readVector(std::string(name) + ".deflate"))
            << name;
    }
}

// Returns the decoded length, where 0 means failure. 1000 bytes is enough for the small frames.
std::size_t decodeFrame(const Bytes& frame, std::size_t capacity = 1000) {
    Bytes out(capacity);
    return decodeBuffer(out, frame, Algorithm::lz4);
}

TEST(LibraryCodecs, Lz4FrameReadsBothStoredBlockLayouts) {
    const Bytes oneSize = readVector("text-10.lz4frame");  // "bv4-" + size + bytes + "bv4$"
    ASSERT_EQ(decodeFrame(oneSize), 10u);
    // Rebuilds the stored block with its size written twice: magic and size, the size again, then
    // the data and the end marker. Both layouts must yield the same ten bytes.
    Bytes twoSizes(oneSize.begin(), oneSize.begin() + 8);
    twoSizes.insert(twoSizes.end(), oneSize.begin() + 4, oneSize.begin() + 8);
    twoSizes.insert(twoSizes.end(), oneSize.begin() + 8, oneSize.end());
    Bytes out(100);
    ASSERT_EQ(decodeBuffer(out, twoSizes, Algorithm::lz4), 10u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 10), "Hello, LZ!");
}

TEST(LibraryCodecs, Lz4FrameRejectsBrokenFrames) {
    const Bytes good = readVector("json-200k-rep.lz4frame");
    // The intact frame sets the baseline of 201922 bytes that each broken copy below must fail to
    // reach.
    ASSERT_EQ(decodeFrame(good, 300000), 201922u);
    Bytes noEnd(good.begin(), good.end() - 4);
    EXPECT_EQ(decodeFrame(noEnd, 300000), 0u);
    Bytes badMagic = good;
    badMagic[3] = 'x';
    EXPECT_EQ(decodeFrame(badMagic, 300000), 0u);
    Bytes wrongSize = good;
    wrongSize[4] ^= 1;  // the first block's decoded size no longer matches its block
    EXPECT_EQ(decodeFrame(wrongSize, 300000), 0u);
    Bytes impossible = good;  // a decoded size no LZ4 block of that length can reach
    // A capacity of 100 shows that an impossible decoded size is reported as a failure, not as a
    // full buffer.
    lzfse::store32(impossible.data() + 4, 0x7fffffff);
    EXPECT_EQ(decodeFrame(impossible, 100), 0u);
    Bytes overrun = good;
    // An encoded size far past the end of the input must be rejected without reading beyond it.
    lzfse::store32(overrun.data() + 8, 0x7fffffff);
    EXPECT_EQ(decodeFrame(overrun, 300000), 0u);
    // The later blocks refer into the earlier ones: cut out the first and the rest fails.
    const std::uint32_t firstEncoded = load32(good.data() + 8);
    const Bytes withoutFirst(good.begin() + 12 + firstEncoded, good.end());
    // The first block is dropped, so the remaining blocks' back-references have nothing to point
    // at.
    EXPECT_EQ(decodeFrame(withoutFirst, 300000), 0u);
    // An empty frame yields 0 bytes, which reads the same as a failure.
    EXPECT_EQ(decodeFrame(readVector("empty.lz4frame")), 0u);
}

}  // namespace
}  // namespace tolvane::wire
