/*
 * Checks the LZFSE encoder and its parts by round trips: every stream it writes must decode back
 * to its input, and the tests also check which block kinds it chose and how full its blocks are.
 * The local encode and decode helpers wrap the buffer-based calls, and a zero return becomes an
 * empty result. walkBlocks steps through a finished stream using each block's own length fields,
 * so tests can read the magics and v2 headers. Separate tests drive the LZVN encoder past the
 * sizes streams use it for, and call FSE frequency normalisation directly.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "LzfseTestData.h"
#include "Vectors.h"
#include "wire/lzfse/DecodeOutput.h"
#include "wire/lzfse/Fse.h"
#include "wire/lzfse/LzfseBlockDecoder.h"
#include "wire/lzfse/LzfseDecoder.h"
#include "wire/lzfse/LzfseEncoder.h"
#include "wire/lzfse/LzfseFormat.h"
#include "wire/lzfse/LzvnDecoder.h"
#include "wire/lzfse/LzvnEncoder.h"

namespace tolvane::wire::lzfse {
namespace {

using testing::readVector;

// Writes into exactly capacity bytes and trims the buffer to the length encodeBuffer reports; a
// zero return leaves an empty result, which the capacity test uses to see that nothing fit.
Bytes encode(ByteView src, std::size_t capacity) {
    Bytes out(capacity);
    out.resize(encodeBuffer(out, src));
    return out;
}

Bytes encode(ByteView src) {
    // Twice the input plus 4096 bytes is far above the stored form's input plus 12 bytes, so
    // capacity does not decide the form here; 1000 input bytes get 6096 bytes of room.
    return encode(src, src.size() * 2 + 4096);
}

Bytes decode(ByteView stream, std::size_t expectedSize) {
    // One byte beyond the expected size, so output longer than expected can show up as a size
    // mismatch instead of being held to exactly the expected length.
    Bytes out(expectedSize + 1);
    out.resize(decodeBuffer(out, stream));
    return out;
}

std::uint32_t firstMagic(const Bytes& stream) {
    // A stream shorter than one 4-byte word reads as 0 instead of reading past its end.
    return stream.size() >= 4 ? load32(stream.data()) : 0;
}

TEST(LzfseEncoder, VectorsRoundTripNoLargerThanTheReferenceAllows) {
    // Each vector name is paired with the magic the encoder must open its stream with: the two
    // smallest are stored, mid-sized ones use LZVN and the larger ones v2.
    struct Case {
        const char* name;
        std::uint32_t magic;
    };
    const Case cases[] = {
        {"empty", kUncompressedMagic}, {"text-10", kUncompressedMagic},
        {"json-1k", kLzvnMagic},       {"text-3k", kLzvnMagic},
        {"x17", kLzvnMagic},           {"json-20k", kV2Magic},
        {"json-200k-rep", kV2Magic},   {"random-100k", kV2Magic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each vector comes as a pair of files with the same name: the plain bytes and the
        // reference encoder's stream.
        const Bytes plain = readVector(std::string(c.name) + ".bin");
        const Bytes reference = readVector(std::string(c.name) + ".lzfse");
        const Bytes ours = encode(plain);
        ASSERT_FALSE(ours.empty());
        EXPECT_EQ(firstMagic(ours), c.magic);
        // Ours may be at most 5% larger than the reference, compared in integers: a 1000-byte
        // reference allows up to 1050 bytes.
        EXPECT_LE(ours.size() * 100, reference.size() * 105)
            << "ours " << ours.size() << ", reference " << reference.size();
        EXPECT_EQ(decode(ours, plain.size()), plain);
    }
}

// Walks the blocks of a stream: their magics, and for "bvx2" the parsed headers.
struct BlockWalk {
    std::vector<std::uint32_t> magics;
    std::vector<LzfseBlockHeader> headers;
};

// Advances by each block's full size, so the walk finds the next magic only if every length field
// agrees with the bytes actually written.
BlockWalk walkBlocks(const Bytes& stream) {
    BlockWalk walk;
    std::size_t at = 0;
    while (at + 4 <= stream.size()) {
        const std::uint32_t magic = load32(stream.data() + at);
        walk.magics.push_back(magic);
        if (magic == kV2Magic) {
            LzfseBlockHeader h;
            std::size_t headerSize = 0;
            // A v2 header that fails to parse stops the walk, and its magic stays recorded without
            // a header.
            if (!parseV2Header(stream.data() + at, stream.size() - at, h, headerSize))
                break;
            walk.headers.push_back(h);
            // A v2 block spans its parsed header plus its literal and command payloads.
            at += headerSize + h.literalPayloadBytes + h.lmdPayloadBytes;
        } else if (magic == kUncompressedMagic) {
            // A stored block has an 8-byte header whose second word is the payload length.
            at += 8 + load32(stream.data() + at + 4);
        } else if (magic == kLzvnMagic) {
            // An LZVN block has a 12-byte header whose third word is the payload length.
            at += 12 + load32(stream.data() + at + 8);
        } else {
            // Any other magic, including the end-of-stream one, is recorded and then ends the
            // walk, so a complete stream's last recorded magic is the end marker.
            break;
        }
    }
    return walk;
}

TEST(LzfseEncoder, RoundTripsEveryKindAndSize) {
    using testing::DataKind;
    // Sizes sit on both sides of 4096 and 65536, with 0 and single bytes covering the empty and
    // tiny cases.
    const std::size_t sizes[] = {0,    1,    7,     8,     9,     100,    1000,   4095,
                                 4096, 4097, 12345, 40001, 65536, 100000, 262200, 400000};
    const DataKind kinds[] = {DataKind::random,        DataKind::zeros,          DataKind::text,
                              DataKind::smallAlphabet, DataKind::repeatedChunks, DataKind::mixed};
    unsigned seed = 1;
    for (DataKind kind : kinds) {
        for (std::size_t size : sizes) {
            SCOPED_TRACE(::testing::Message()
                         << "kind " << static_cast<int>(kind) << " size " << size);
            // The seed rises with every case, so each kind and size gets different data that can
            // still be reproduced.
            const Bytes plain = testing::makeData(kind, size, seed++);
            const Bytes stream = encode(plain);
            ASSERT_FALSE(stream.empty());
            ASSERT_EQ(decode(stream, plain.size()), plain);
            const auto walk = walkBlocks(stream);
            ASSERT_FALSE(walk.magics.empty());
            EXPECT_EQ(walk.magics.back(), kEndOfStreamMagic);
            // Below kStoredInputLimit only the stored form is accepted, and at or above
            // kLzvnInputLimit only v2.
            if (size < kStoredInputLimit) {
                EXPECT_EQ(walk.magics.front(), kUncompressedMagic);
            } else if (size < kLzvnInputLimit) {
                EXPECT_TRUE(walk.magics.front() == kLzvnMagic ||
                            walk.magics.front() == kUncompressedMagic);
                // Between the limits, the stored form is acceptable only when the LZVN payload
                // would not be smaller than the input.
                if (walk.magics.front() == kUncompressedMagic) {
                    EXPECT_GE(encodeLzvnPayload(plain).size(), plain.size());
                }
            } else {
                EXPECT_EQ(walk.magics.front(), kV2Magic);
            }
            // What peers accept: bounded blocks, literal counts padded to 4.
            for (const auto& h : walk.headers) {
                EXPECT_LE(h.matchCount, kMaxMatchesPerBlock);
                EXPECT_LE(h.literalCount, kMaxLiteralsPerBlock);
                EXPECT_EQ(h.literalCount % 4, 0u);
            }
        }
    }
}

TEST(LzfseEncoder, StreamWhoseFirstReadTakesNoBitsRoundTrips) {
    // Found by fuzzing: a literal stream that ends on a byte boundary and starts with a
    // zero-bit state read. (Its first byte was the fuzzer's capacity choice.)
    const Bytes input = readVector("roundtrip-empty-first-read.bin");
    // The rest of the file is the plain input the encoder saw.
    const Bytes plain(input.begin() + 1, input.end());
    EXPECT_EQ(decode(encode(plain), plain.size()), plain);
}

TEST(LzfseEncoder, BlocksFillUpToTheirLimits) {
    // Many short matches fill a block by its command count, random bytes by its literals.
    const Bytes manyMatches = testing::makeData(testing::DataKind::smallAlphabet, 300000, 5);
    const auto walk = walkBlocks(encode(manyMatches));
    ASSERT_GE(walk.headers.size(), 2u);
    // Four-symbol data yields many short matches, so the first block must close on exactly the
    // match limit, and 300,000 bytes need at least a second block.
    EXPECT_EQ(walk.headers.front().matchCount, kMaxMatchesPerBlock);
    const auto random = walkBlocks(encode(testing::makeData(testing::DataKind::random, 100000, 6)));
    ASSERT_GE(random.headers.size(), 3u);
    // The first block of random data must carry nearly the whole literal allowance, within 400
    // literals of it.
    EXPECT_GT(random.headers.front().literalCount, kMaxLiteralsPerBlock - 400);
}

TEST(LzfseEncoder, CapacityDecidesBetweenCompressedStoredAndNothing) {
    const Bytes text = testing::makeData(testing::DataKind::text, 20000, 9);
    const Bytes full = encode(text);
    ASSERT_EQ(walkBlocks(full).magics.front(), kV2Magic);
    // With exactly the size it needs, the encoder must write byte-identical output.
    EXPECT_EQ(encode(text, full.size()), full);  // exactly enough room
    // One byte short: the stored form does not fit either.
    EXPECT_TRUE(encode(text, full.size() - 1).empty());

    // Incompressible input: stored when the room allows it, else nothing.
    const Bytes random = testing::makeData(testing::DataKind::random, 5000, 10);
    // 5000 input bytes plus the 8-byte stored header and the 4-byte end-of-stream magic give 5012.
    const Bytes stored = encode(random, random.size() + 12);
    ASSERT_EQ(stored.size(), random.size() + 12);
    EXPECT_EQ(walkBlocks(stored).magics.front(), kUncompressedMagic);
    EXPECT_EQ(decode(stored, random.size()), random);
    // Room equal to the input leaves nothing for the 12 framing bytes, and zero room fits nothing.
    EXPECT_TRUE(encode(random, random.size()).empty());
    EXPECT_TRUE(encode(random, 0).empty());

    // Small inputs: an LZVN block is smaller than the stored form, so when it does not fit
    // nothing does.
    const Bytes small = testing::makeData(testing::DataKind::text, 3000, 11);
    const Bytes lzvn = encode(small);
    ASSERT_EQ(walkBlocks(lzvn).magics.front(), kLzvnMagic);
    // The LZVN stream must be reproduced exactly in its own size and refused one byte below it.
    EXPECT_EQ(encode(small, lzvn.size()), lzvn);
    EXPECT_TRUE(encode(small, lzvn.size() - 1).empty());
}

TEST(LzvnEncoder, LongInputsUseEveryDistanceForm) {
    // Beyond the sizes LZFSE streams use LZVN for, to reach medium and large distances.
    for (unsigned seed = 0; seed < 4; ++seed) {
        const Bytes plain =
            testing::makeData(testing::DataKind::repeatedChunks, 200000, 100 + seed);
        const Bytes payload = encodeLzvnPayload(plain);
        // Gives 64 bytes of slack past the plain size; target.pos starts at 0 and counts the bytes
        // the decoder wrote, so the resize keeps only those.
        Bytes out(plain.size() + 64);
        DecodeOutput target{out.data(), out.size(), 0};
        ASSERT_EQ(decodeLzvnBlock(payload.data(), payload.size(), plain.size(), target),
                  BlockResult::ok);
        out.resize(target.pos);
        EXPECT_EQ(out, plain);
    }
}

TEST(Fse, NormalizedFrequenciesSumToTheStateCount) {
    std::mt19937 rng(3);
    for (int round = 0; round < 500; ++round) {
        // Odd rounds spread 256 symbols over 1024 states and even rounds 64 symbols over 256.
        const int symbols = round % 2 ? 256 : 64;
        const int states = round % 2 ? 1024 : 256;
        std::vector<std::uint32_t> counts(symbols);
        // Between 1 and symbols additions, which may land on the same symbol more than once.
        const int used = 1 + static_cast<int>(rng() % symbols);
        for (int i = 0; i < used; ++i) {
            // Skewed counts: a few large, many tiny, to force the overshoot path.
            counts[rng() % symbols] += rng() % 3 == 0 ? rng() % 100000 : 1 + rng() % 3;
        }
        std::vector<std::uint16_t> freq(symbols);
        normalizeCounts(counts.data(), symbols, states, freq.data());
        // The frequencies must sum to exactly the state count, every symbol that was counted must
        // keep at least one state, and symbols never counted must get none.
        EXPECT_EQ(frequencySum(freq.data(), symbols), static_cast<std::uint32_t>(states));
        for (int s = 0; s < symbols; ++s) {
            if (counts[s] > 0) {
                EXPECT_GE(freq[s], 1) << s;
            } else {
                EXPECT_EQ(freq[s], 0) << s;
            }
        }
    }
    std::uint32_t none[20] = {};
    std::uint16_t freq[20];
    // With no counts at all, symbol 0 takes all 64 states.
    normalizeCounts(none, 20, 64, freq);
    EXPECT_EQ(freq[0], 64);
}

}  // namespace
}  // namespace tolvane::wire::lzfse
