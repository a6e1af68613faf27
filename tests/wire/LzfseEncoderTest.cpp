#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Vectors.h"
#include "wire/lzfse/LzfseDecoder.h"
#include "wire/lzfse/LzfseEncoder.h"
#include "wire/lzfse/LzfseFormat.h"

namespace tolvane::wire::lzfse {
namespace {

using testing::readVector;

Bytes encode(ByteView src, std::size_t capacity) {
    Bytes out(capacity);
    out.resize(encodeBuffer(out, src));
    return out;
}

Bytes encode(ByteView src) {
    return encode(src, src.size() * 2 + 4096);
}

Bytes decode(ByteView stream, std::size_t expectedSize) {
    Bytes out(expectedSize + 1);
    out.resize(decodeBuffer(out, stream));
    return out;
}

std::uint32_t firstMagic(const Bytes& stream) {
    return stream.size() >= 4 ? load32(stream.data()) : 0;
}

TEST(LzfseEncoder, VectorsRoundTripNoLargerThanTheReferenceAllows) {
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
        const Bytes plain = readVector(std::string(c.name) + ".bin");
        const Bytes reference = readVector(std::string(c.name) + ".lzfse");
        const Bytes ours = encode(plain);
        ASSERT_FALSE(ours.empty());
        EXPECT_EQ(firstMagic(ours), c.magic);
        EXPECT_LE(ours.size() * 100, reference.size() * 105)
            << "ours " << ours.size() << ", reference " << reference.size();
        EXPECT_EQ(decode(ours, plain.size()), plain);
    }
}

}  // namespace
}  // namespace tolvane::wire::lzfse
