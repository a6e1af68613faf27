/*
 * Tests how the sent payload format is chosen. formatForSize moves plain JSON and property lists
 * to LZFSE above 9000 bytes and leaves the compressed requests tested unchanged. compress sends a
 * payload plain when it is 1472 bytes or less, or when compressing does not make it smaller. Each
 * compressed result is decompressed and compared with its input.
 */
#include <gtest/gtest.h>

#include <random>

#include "wire/Compression.h"
#include "wire/Decompression.h"

namespace tolvane::wire {
namespace {

// JSON-like text that compresses well.
Bytes compressible(std::size_t size) {
    // Repeating one short record makes text that compresses well; the last copy is cut so the
    // output is exactly size bytes.
    const std::string record = "{\"name\":\"Mac#2\",\"playing\":true,\"seek\":12.5},";
    Bytes out;
    while (out.size() < size)
        out.insert(out.end(), record.begin(), record.end());
    out.resize(size);
    return out;
}

Bytes incompressible(std::size_t size) {
    // The fixed seed gives the same bytes on every call, so a result can be compared with a fresh
    // call.
    std::mt19937 rng(7);
    Bytes out(size);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng());
    return out;
}

TEST(Compression, PlainRequestsSwitchToLzfseFrom9001Bytes) {
    EXPECT_EQ(formatForSize(PayloadType::json, 9000), PayloadType::json);
    EXPECT_EQ(formatForSize(PayloadType::json, 9001), PayloadType::jsonLZFSE);
    EXPECT_EQ(formatForSize(PayloadType::plist, 9000), PayloadType::plist);
    EXPECT_EQ(formatForSize(PayloadType::plist, 9001), PayloadType::plistLZFSE);
    EXPECT_EQ(formatForSize(PayloadType::jsonZlib, 20000), PayloadType::jsonZlib);
    EXPECT_EQ(formatForSize(PayloadType::plistLZMA, 20000), PayloadType::plistLZMA);

    const auto sent = compress(compressible(9001), formatForSize(PayloadType::json, 9001));
    EXPECT_EQ(sent.format, PayloadType::jsonLZFSE);
    EXPECT_LT(sent.bytes.size(), 9001u);
    const auto back = decompress(sent.bytes, Algorithm::lzfse);
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value(), compressible(9001));

    // An announcement that does not shrink goes plain.
    const auto random = compress(incompressible(20000), PayloadType::jsonLZFSE);
    EXPECT_EQ(random.format, PayloadType::json);
    // incompressible(20000) is rebuilt from the same seed, so equality shows the bytes were sent
    // untouched.
    EXPECT_EQ(random.bytes, incompressible(20000));
}

TEST(Compression, PayloadsUpTo1472BytesGoPlain) {
    struct Case {
        PayloadType requested;
        std::size_t size;
        PayloadType sent;
    };
    // 1472 is the largest size still sent plain, and one byte more keeps the requested
    // compression; a request of none goes out as json.
    const Case cases[] = {
        {PayloadType::jsonZlib, 1472, PayloadType::json},
        {PayloadType::jsonZlib, 1473, PayloadType::jsonZlib},
        {PayloadType::plistLZMA, 1472, PayloadType::plist},
        {PayloadType::plistLZMA, 100, PayloadType::plist},
        {PayloadType::plistLZMA, 1473, PayloadType::plistLZMA},
        {PayloadType::jsonLZFSE, 1473, PayloadType::jsonLZFSE},
        {PayloadType::jsonLZ4, 1473, PayloadType::jsonLZ4},
        {PayloadType::plistLZ4Raw, 1473, PayloadType::plistLZ4Raw},
        {PayloadType::json, 5000, PayloadType::json},
        {PayloadType::plist, 5000, PayloadType::plist},
        {PayloadType::none, 5000, PayloadType::json},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.requested));
        SCOPED_TRACE(c.size);
        const Bytes plain = compressible(c.size);
        const auto sent = compress(plain, c.requested);
        EXPECT_EQ(sent.format, c.sent);
        // compressionAlgorithm has a value only for compressed formats; a plain result must equal
        // its input byte for byte.
        if (const auto algorithm = compressionAlgorithm(sent.format)) {
            EXPECT_LT(sent.bytes.size(), plain.size());
            const auto back = decompress(sent.bytes, *algorithm);
            ASSERT_TRUE(back);
            EXPECT_EQ(back.value(), plain);
        } else {
            EXPECT_EQ(sent.bytes, plain);
        }
    }
}

TEST(Compression, CompressedFormThatDoesNotFitGoesPlain) {
    // 4000 random bytes are above 1472, so only the failure to shrink sends them plain;
    // plainFormat gives the uncompressed type of the same family.
    for (PayloadType format : {PayloadType::jsonLZMA, PayloadType::jsonZlib, PayloadType::jsonLZ4,
                               PayloadType::plistLZ4Raw, PayloadType::plistLZFSE}) {
        const auto sent = compress(incompressible(4000), format);
        EXPECT_EQ(sent.format, plainFormat(format));
        EXPECT_EQ(sent.bytes.size(), 4000u);
    }
}

}  // namespace
}  // namespace tolvane::wire
