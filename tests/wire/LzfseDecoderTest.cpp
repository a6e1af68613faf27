/*
 * Tests the LZFSE decoder's decodeBuffer on stored vectors and on hand-built streams. The checks
 * cover truncation and corruption, and show that a full buffer reports its capacity. Further
 * checks cover stream framing, validation of each LZVN instruction, and header fields in both the
 * plain and packed header forms. The return value is always the byte count written, with 0 for a
 * malformed stream. lzvnStream builds one-block LZVN streams from raw instruction bytes so single
 * opcodes can be tested alone.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Vectors.h"
#include "wire/lzfse/LzfseDecoder.h"
#include "wire/lzfse/LzfseFormat.h"

namespace tolvane::wire::lzfse {
namespace {

using testing::readVector;

std::size_t decodeInto(std::size_t capacity, const Bytes& stream) {
    Bytes out(capacity);
    return decodeBuffer(out, stream);
}

// A stream made of one "bvxn" block with the given instructions, then "bvx$".
Bytes lzvnStream(std::uint32_t rawBytes, Bytes instructions, bool withEnd = true) {
    // Adds the end instruction: opcode 0x06 and seven zero bytes. Cases that test its absence or
    // placement pass withEnd false.
    if (withEnd) {
        instructions.push_back(0x06);
        instructions.insert(instructions.end(), 7, 0);
    }
    // The layout is a 12-byte block header (magic, decoded size, payload size), the instructions,
    // then the 4-byte end-of-stream magic.
    Bytes s(12 + instructions.size() + 4);
    store32(s.data(), kLzvnMagic);
    store32(s.data() + 4, rawBytes);
    store32(s.data() + 8, static_cast<std::uint32_t>(instructions.size()));
    std::copy(instructions.begin(), instructions.end(), s.begin() + 12);
    store32(s.data() + 12 + instructions.size(), kEndOfStreamMagic);
    return s;
}

const char* const kStreams[] = {"text-10.lzfse",       "json-1k.lzfse",     "text-3k.lzfse",
                                "x17.lzfse",           "json-20k.lzfse",    "json-20k.v1.lzfse",
                                "json-200k-rep.lzfse", "random-100k.lzfse", "plist-2.wire.lzfse"};

TEST(LzfseDecoder, EveryTruncationFails) {
    for (const char* name : kStreams) {
        SCOPED_TRACE(name);
        const Bytes stream = readVector(name);
        // Streams over 5000 bytes are sampled at about 997 cut points. A 100000-byte stream, for
        // example, is cut every 100 bytes.
        const std::size_t step = stream.size() > 5000 ? stream.size() / 997 : 1;
        // The loop starts at cut 0, an empty input, and stops before the full length, so every
        // prefix tested is incomplete.
        for (std::size_t cut = 0; cut < stream.size(); cut += step) {
            const Bytes prefix(stream.begin(), stream.begin() + cut);
            ASSERT_EQ(decodeInto(300000, prefix), 0u) << "cut at " << cut;
        }
    }
}

TEST(LzfseDecoder, CorruptStreamsStayInsideTheirBuffers) {
    // Results are whatever they are; the point is that nothing reads or writes out of bounds
    // (the sanitizer build checks) and the size never exceeds the buffer.
    std::mt19937 rng(42);
    for (const char* name : kStreams) {
        const Bytes stream = readVector(name);
        for (int round = 0; round < 300; ++round) {
            Bytes bad = stream;
            // One to four flips per round. Each XOR value is 1 to 255, so a flipped byte always
            // changes, though two flips may hit the same byte.
            const int flips = 1 + static_cast<int>(rng() % 4);
            for (int f = 0; f < flips; ++f)
                bad[rng() % bad.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
            // The capacity is random, from 1 to 250000, so bounds are checked for both tiny and
            // large buffers.
            const std::size_t capacity = 1 + rng() % 250000;
            ASSERT_LE(decodeInto(capacity, bad), capacity);
        }
    }
}

TEST(LzfseDecoder, FullBufferReportsItsSize) {
    const Bytes stream = readVector("json-20k.lzfse");
    // json-20k decodes to 20014 bytes. One byte of room to spare returns the true size, while an
    // exact fit or a smaller buffer returns the capacity.
    EXPECT_EQ(decodeInto(20015, stream), 20014u);
    EXPECT_EQ(decodeInto(20014, stream), 20014u);  // exact fit looks the same as too small
    EXPECT_EQ(decodeInto(100, stream), 100u);
    EXPECT_EQ(decodeInto(100, readVector("json-1k.lzfse")), 100u);
    EXPECT_EQ(decodeInto(5, readVector("text-10.lzfse")), 5u);
}

TEST(LzfseDecoder, ClaimsBeyondWhatABlockCanProduceAreMalformedNotFull) {
    // Reported as malformed even into a small buffer, so no caller grows its buffer for them.
    EXPECT_EQ(decodeInto(100, lzvnStream(100000, {0xE1, 'a'})), 0u);
    Bytes v2 = readVector("json-20k.lzfse");
    // Offset 4 holds the decoded size in the block header.
    store32(v2.data() + 4, 0x7FFFFFFF);
    EXPECT_EQ(decodeInto(100, v2), 0u);
    // A plausible claim that does not fit is still "full".
    EXPECT_EQ(decodeInto(100, lzvnStream(1000, {0xE1, 'a'})), 100u);
}

TEST(LzfseDecoder, StreamFraming) {
    const Bytes stored = readVector("text-10.lzfse");
    Bytes trailing = stored;
    trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
    // Decoding stops at the end marker, so trailing bytes do not change the 10-byte result.
    EXPECT_EQ(decodeInto(100, trailing), 10u);  // bytes after the end marker are ignored

    Bytes twoBlocks(stored.begin(), stored.end() - 4);  // "bvx-" block twice, then "bvx$"
    twoBlocks.insert(twoBlocks.end(), stored.begin(), stored.end());
    // Two stored blocks in a row decode back to back, 10 + 10 bytes.
    EXPECT_EQ(decodeInto(100, twoBlocks), 20u);

    Bytes unknown = stored;
    unknown[3] = '?';
    EXPECT_EQ(decodeInto(100, unknown), 0u);
    Bytes oversized = stored;
    // The stored block holds 10 bytes but now claims 11, which would read past its data.
    store32(oversized.data() + 4, 11);  // claims more stored bytes than present
    EXPECT_EQ(decodeInto(100, oversized), 0u);
}

TEST(LzfseDecoder, LzvnInstructionsAreChecked) {
    struct Case {
        const char* what;
        std::uint32_t raw;
        Bytes instructions;
        bool withEnd;
        std::size_t expected;
    };
    // Any case whose output length differs from the declared raw size must return 0.
    const Case cases[] = {
        // 1 literal 'a' + match of 3 at distance 1 -> "aaaa"
        {"small distance", 4, {0x40, 0x01, 'a'}, true, 4},
        {"distance zero", 4, {0x40, 0x00, 'a'}, true, 0},
        {"distance beyond output", 4, {0x40, 0x02, 'a'}, true, 0},
        {"previous distance unset", 4, {0xE1, 'a', 0xF3}, true, 0},
        {"previous distance reused", 7, {0x40, 0x01, 'a', 0xF3}, true, 7},
        {"undefined opcode", 1, {0x1E, 'a'}, true, 0},
        {"undefined opcode 0x70", 1, {0x70, 'a'}, true, 0},
        {"no end instruction", 1, {0xE1, 'a'}, false, 0},
        {"end not at the end", 1, {0xE1, 'a', 0x06, 0, 0, 0, 0, 0, 0, 0, 0}, false, 0},
        {"fewer bytes than declared", 2, {0xE1, 'a'}, true, 0},
        {"more bytes than declared", 1, {0xE2, 'a', 'b'}, true, 0},
        {"literal runs past the payload", 3, {0xE3, 'a'}, false, 0},
        {"no-ops are skipped", 1, {0x0E, 0x16, 0xE1, 'a'}, true, 1},
        {"long literal",
         17,
         {0xE0, 0x01, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
          'p', 'q'},
         true,
         17},
        {"medium distance", 8, {0xE1, 'z', 0xA0, 0x05, 0x00}, true, 0},  // D = 1, M = 4: 5 bytes
        {"medium distance exact", 5, {0xE1, 'z', 0xA0, 0x05, 0x00}, true, 5},
        {"large distance", 4, {0xE1, 'z', 0x07, 0x01, 0x00}, true, 4},
        {"long match", 20, {0xE1, 'z', 0x07, 0x01, 0x00, 0xF0, 0x00}, true, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeInto(1000, lzvnStream(c.raw, c.instructions, c.withEnd)), c.expected);
    }
    Bytes out(16);
    // 'a', then a match of 3 at distance 1 gives "aaaa". 0xF3 reuses that distance for 3 more
    // bytes, making seven.
    ASSERT_EQ(decodeBuffer(out, lzvnStream(7, {0x40, 0x01, 'a', 0xF3})), 7u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 7), "aaaaaaa");
}

TEST(LzfseDecoder, PlainHeaderFieldsAreChecked) {
    // The "bvx1" header keeps its fields as plain integers, easy to spoil one at a time.
    const Bytes stream = readVector("json-20k.v1.lzfse");
    // Before any field is spoiled, the stream is confirmed to decode fully to 20014 bytes.
    ASSERT_EQ(decodeInto(30000, stream), 20014u);
    struct Spoil {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
        int width;
    };
    // Each entry is a header offset, a bad value, and a width of 4 or 2 bytes.
    const Spoil spoils[] = {
        {"raw size", 4, 20013, 4},
        {"literal count not a multiple of 4", 12, 2791, 4},
        {"too many literals", 12, 40004, 4},
        {"too many matches", 16, 10001, 4},
        {"literal bits", 28, 1, 4},
        {"literal state", 32, 1024, 2},
        {"lmd bits", 40, static_cast<std::uint32_t>(-8), 4},
        {"l state", 44, 64, 2},
        {"m state", 46, 64, 2},
        {"d state", 48, 256, 2},
        {"L frequencies sum", 50, 0xFFFF, 2},
        {"literal payload beyond input", 20, 0x100000, 4},
    };
    for (const auto& s : spoils) {
        SCOPED_TRACE(s.what);
        Bytes bad = stream;
        if (s.width == 4) {
            store32(bad.data() + s.offset, s.value);
        } else {
            // 16-bit fields are written low byte first.
            bad[s.offset] = static_cast<std::uint8_t>(s.value);
            bad[s.offset + 1] = static_cast<std::uint8_t>(s.value >> 8);
        }
        EXPECT_EQ(decodeInto(30000, bad), 0u);
    }
}

TEST(LzfseDecoder, PackedHeaderSizeIsChecked) {
    const Bytes stream = readVector("json-20k.lzfse");
    // The low 32 bits of this packed word are taken as the header size. Sizes of 0, 31, 32, one
    // off either way, and the largest possible value must all be rejected.
    const std::uint64_t c = load64(stream.data() + 24);
    const std::uint64_t real = c & 0xFFFFFFFF;
    const std::uint64_t sizes[] = {0, 31, 32, real - 1, real + 1, 0xFFFFFFFF};
    for (std::uint64_t size : sizes) {
        Bytes bad = stream;
        // The upper 32 bits are kept, so only the size field changes.
        store64(bad.data() + 24, (c & ~0xFFFFFFFFull) | size);
        EXPECT_EQ(decodeInto(30000, bad), 0u) << size;
    }
}

}  // namespace
}  // namespace tolvane::wire::lzfse
