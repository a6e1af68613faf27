/*
 * Decodes stored compressed test vectors with decodeBuffer and checks each one against its plain
 * .bin file. It covers every pairing of five algorithms with eight inputs, plus a few variant
 * encodings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Vectors.h"
#include "wire/compression/BufferCodec.h"

namespace tolvane::wire {
namespace {

using testing::readVector;

// Pairs an algorithm with the file extension its vectors are stored under.
struct VectorCase {
    Algorithm algorithm;
    const char* extension;
};

const char* const kInputs[] = {"empty",    "text-10",       "json-1k",     "text-3k",
                               "json-20k", "json-200k-rep", "random-100k", "x17"};

const VectorCase kAlgorithms[] = {
    {Algorithm::lzfse, ".lzfse"},  {Algorithm::zlib, ".deflate"},  {Algorithm::lzma, ".xz"},
    {Algorithm::lz4, ".lz4frame"}, {Algorithm::lz4Raw, ".lz4raw"},
};

Bytes decodeWithRoom(ByteView compressed, Algorithm algorithm, std::size_t expected) {
    Bytes out(expected + 1);  // one spare byte: a full buffer would be ambiguous
    const std::size_t n = decodeBuffer(out, compressed, algorithm);
    // Trimming to the returned count makes a short or long decode show up as a mismatch with the
    // plain vector.
    out.resize(n);
    return out;
}

TEST(BufferCodecVectors, EveryVectorDecodesToItsInput) {
    for (const auto& alg : kAlgorithms) {
        for (const char* input : kInputs) {
            SCOPED_TRACE(std::string(input) + alg.extension);
            const Bytes plain = readVector(std::string(input) + ".bin");
            const Bytes compressed = readVector(std::string(input) + alg.extension);
            EXPECT_EQ(decodeWithRoom(compressed, alg.algorithm, plain.size()), plain);
        }
    }
}

// The extra streams are xz with a CRC32 or a CRC64 check, a second lzfse encoding of json-20k, and
// a compressed property-list wire payload.
TEST(BufferCodecVectors, ExtraVariantsDecode) {
    const Bytes json1k = readVector("json-1k.bin");
    EXPECT_EQ(decodeWithRoom(readVector("json-1k.crc32.xz"), Algorithm::lzma, json1k.size()),
              json1k);
    EXPECT_EQ(decodeWithRoom(readVector("json-1k.crc64.xz"), Algorithm::lzma, json1k.size()),
              json1k);
    const Bytes json20k = readVector("json-20k.bin");
    EXPECT_EQ(decodeWithRoom(readVector("json-20k.v1.lzfse"), Algorithm::lzfse, json20k.size()),
              json20k);
    const Bytes plist2 = readVector("plist-2.wire");
    EXPECT_EQ(decodeWithRoom(readVector("plist-2.wire.lzfse"), Algorithm::lzfse, plist2.size()),
              plist2);
}

}  // namespace
}  // namespace tolvane::wire
