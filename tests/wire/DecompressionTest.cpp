/*
 * Tests decompress(): how it picks a starting buffer size, how it doubles the buffer while an
 * attempt fills it, that zero output counts as failure, the 64 MiB output cap, and that a single
 * decode and the retry rule agree on every vector. RecordingDecoder wraps decodeBuffer and records
 * the buffer size of each attempt. Tests then compare that list with the sizes the retry rule
 * should produce. Vectors come from readVector, and each name pairs a plain ".bin" file with one
 * encoded file per algorithm.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Vectors.h"
#include "wire/Decompression.h"

namespace tolvane::wire {
namespace {

using testing::readVector;

// Wraps the real decoder and notes the capacity of every attempt.
struct RecordingDecoder {
    // Buffer sizes in call order, one entry per attempt decompress makes.
    std::vector<std::size_t> capacities;
    BufferDecoder decoder() {
        // The lambda captures this, so the recorder must outlive the decoder it hands out; each
        // test keeps both in the same scope.
        return [this](MutableByteView dst, ByteView src, Algorithm algorithm) {
            capacities.push_back(dst.size());
            return decodeBuffer(dst, src, algorithm);
        };
    }
};

// 96 input bytes times 17 gives a first buffer of 1632. That attempt comes back exactly full, so
// one doubling to 3264 follows and returns less than it could hold.
TEST(Decompression, StartsAtSeventeenTimesTheInputAndRetriesWhenFull) {
    // x17 decodes to exactly 17 times its length: the first buffer is full, which cannot be
    // told from a cut-off, so a second attempt with twice the room settles it.
    const Bytes compressed = readVector("x17.lzfse");
    ASSERT_EQ(compressed.size(), 96u);
    RecordingDecoder recorder;
    const auto result = decompress(compressed, Algorithm::lzfse, std::nullopt, recorder.decoder());
    ASSERT_TRUE(result);
    EXPECT_EQ(result.value(), readVector("x17.bin"));
    EXPECT_EQ(recorder.capacities, (std::vector<std::size_t>{1632, 3264}));
}

// Three input bytes times 17 is only 51, so the 128-byte floor applies. The two decoded bytes fit
// in that buffer, so there is no second attempt.
TEST(Decompression, SmallInputsStartAt128Bytes) {
    const Bytes block = {0x20, 'h', 'i'};  // one LZ4 block: two literals
    RecordingDecoder recorder;
    const auto result = decompress(block, Algorithm::lz4Raw, std::nullopt, recorder.decoder());
    ASSERT_TRUE(result);
    EXPECT_EQ(result.value(), testing::bytesOf("hi"));
    EXPECT_EQ(recorder.capacities, (std::vector<std::size_t>{128}));
}

// A given capacity replaces the x17 start. json-20k decodes to 20014 bytes, so 1000 through 16000
// each come back full and 32000 is the first size with room to spare.
TEST(Decompression, EveryAlgorithmGrowsFromAGivenCapacity) {
    const Bytes json = readVector("json-20k.bin");
    for (const auto& [extension, algorithm] :
         {std::pair{".lzfse", Algorithm::lzfse}, std::pair{".deflate", Algorithm::zlib},
          std::pair{".xz", Algorithm::lzma}, std::pair{".lz4frame", Algorithm::lz4},
          std::pair{".lz4raw", Algorithm::lz4Raw}}) {
        SCOPED_TRACE(extension);
        RecordingDecoder recorder;
        const auto result = decompress(readVector(std::string("json-20k") + extension), algorithm,
                                       1000, recorder.decoder());
        ASSERT_TRUE(result);
        EXPECT_EQ(result.value(), json);
        EXPECT_EQ(recorder.capacities,
                  (std::vector<std::size_t>{1000, 2000, 4000, 8000, 16000, 32000}));
    }
}

// The stub reports zero bytes decoded on every call, which decompress must treat as failure rather
// than as an empty result.
TEST(Decompression, NothingDecodedIsAFailure) {
    const BufferDecoder nothing = [](MutableByteView, ByteView, Algorithm) {
        return std::size_t{0};
    };
    const auto result =
        decompress(readVector("json-1k.deflate"), Algorithm::zlib, std::nullopt, nothing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), GQuorlinError::decompressionFailure);
    EXPECT_EQ(describe(result.error()), "decompressionFailure");

    // Streams that really hold zero bytes, and garbage, fail the same way.
    for (const auto& [name, algorithm] :
         {std::pair{"empty.lzfse", Algorithm::lzfse}, std::pair{"empty.deflate", Algorithm::zlib},
          std::pair{"empty.xz", Algorithm::lzma}, std::pair{"empty.lz4frame", Algorithm::lz4},
          std::pair{"empty.lz4raw", Algorithm::lz4Raw}}) {
        // With no capacity or decoder given, the default start and the real decoder are used.
        EXPECT_FALSE(decompress(readVector(name), algorithm)) << name;
        EXPECT_FALSE(decompress(testing::bytesOf("garbage in"), algorithm)) << name;
    }
}

// Parameterised over the algorithms listed in the INSTANTIATE_TEST_SUITE_P below.
class DecompressionCap : public ::testing::TestWithParam<Algorithm> {};

TEST_P(DecompressionCap, OutputBeyond64MiBFails) {
    // Our own encoders make the bomb: a run of zeros just past the cap compresses to little.
    const Algorithm algorithm = GetParam();
    // The output buffer for encoding is 1/64 of the cap, which is room enough for a run of zeros.
    // It is shrunk to the encoded length, so a zero return leaves it empty and the next assert
    // stops the test.
    Bytes bomb(kMaxDecompressedSize / 64);
    bomb.resize(encodeBuffer(bomb, Bytes(kMaxDecompressedSize + 1, 0), algorithm));
    ASSERT_FALSE(bomb.empty());
    // Decoded, this input is one byte over kMaxDecompressedSize, so growth must stop at the cap
    // and report failure.
    const auto result = decompress(bomb, algorithm);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), GQuorlinError::decompressionFailure);
}

INSTANTIATE_TEST_SUITE_P(Algorithms, DecompressionCap,
                         ::testing::Values(Algorithm::lzfse, Algorithm::zlib, Algorithm::lz4,
                                           Algorithm::lz4Raw));

// The boundary case: output of exactly kMaxDecompressedSize bytes is still accepted.
TEST(Decompression, OutputOfExactly64MiBPasses) {
    Bytes stream(kMaxDecompressedSize / 64);
    stream.resize(encodeBuffer(stream, Bytes(kMaxDecompressedSize, 0), Algorithm::lzfse));
    const auto result = decompress(stream, Algorithm::lzfse);
    ASSERT_TRUE(result);
    EXPECT_EQ(result.value().size(), kMaxDecompressedSize);
}

// Compares the call without a decoder against the call given decodeBuffer explicitly. They must
// agree on success or failure, and on the bytes whenever both succeed.
TEST(Decompression, DecodingOnceGivesWhatTheRetryRuleGives) {
    // Every vector in every algorithm, whole and cut short, from the default capacity and from
    // one byte: the same bytes or the same failure.
    const std::pair<const char*, Algorithm> algorithms[] = {{".lzfse", Algorithm::lzfse},
                                                            {".deflate", Algorithm::zlib},
                                                            {".xz", Algorithm::lzma},
                                                            {".lz4frame", Algorithm::lz4},
                                                            {".lz4raw", Algorithm::lz4Raw}};
    for (const char* name : {"x17", "json-1k", "json-20k", "json-200k-rep", "random-100k",
                             "text-10", "text-3k", "empty"}) {
        for (const auto& [extension, algorithm] : algorithms) {
            const Bytes whole = readVector(std::string(name) + extension);
            // Cuts of 0, 1 and half the stream cover the whole stream, a lost final byte and a
            // badly truncated one.
            for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, whole.size() / 2}) {
                // The cast turns the unsigned cut into the signed type iterator arithmetic takes.
                const Bytes input(whole.begin(), whole.end() - static_cast<long>(cut));
                for (const auto capacity :
                     {std::optional<std::size_t>{}, std::optional<std::size_t>{1}}) {
                    SCOPED_TRACE(std::string(name) + extension + " less " + std::to_string(cut));
                    const auto once = decompress(input, algorithm, capacity);
                    const auto retried = decompress(input, algorithm, capacity, decodeBuffer);
                    // Values are compared only when both calls succeed, since a failed result
                    // holds no value.
                    ASSERT_EQ(once.ok(), retried.ok());
                    if (once) {
                        EXPECT_EQ(once.value(), retried.value());
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace tolvane::wire
