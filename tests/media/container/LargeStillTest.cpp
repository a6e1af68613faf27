#include <gtest/gtest.h>

#include <zlib.h>

#include <array>
#include <cstdint>
#include <string>

#include "media/container/ContainerHarness.h"
#include "media/container/StillFixtures.h"

namespace tolvane::media {
namespace {
namespace fs = std::filesystem;

std::uint32_t crc32(const std::string& bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char b : bytes) {
        c = table[(c ^ static_cast<std::uint8_t>(b)) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

std::string bigEndian32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string chunk(const std::string& type, const std::string& data) {
    return bigEndian32(static_cast<std::uint32_t>(data.size())) + type + data +
           bigEndian32(crc32(type + data));
}

// An RGB PNG of the given size and bit depth (8 or 16) in one colour, with a red top-left and
// a green bottom-right pixel. Written row by row, unfiltered and quickly compressed: encoding
// tens of megapixels through an image library takes seconds and holds them all in memory.
std::string solidPng(int width, int height, int bitDepth) {
    const int sample = bitDepth / 8;
    std::string row(1 + static_cast<std::size_t>(width) * 3 * sample, '\0');
    auto put = [&](std::string& r, int x, std::array<int, 3> rgb) {
        char* p = r.data() + 1 + static_cast<std::size_t>(x) * 3 * sample;
        for (const int v : rgb) {
            for (int i = 0; i < sample; ++i) {
                *p++ = static_cast<char>(v);  // the same byte in both halves of a 16-bit sample
            }
        }
    };
    for (int x = 0; x < width; ++x) {
        put(row, x, {40, 90, 200});
    }
    std::string first = row;
    put(first, 0, {255, 0, 0});
    std::string last = row;
    put(last, width - 1, {0, 255, 0});

    z_stream z{};
    deflateInit(&z, Z_BEST_SPEED);
    std::string packed;
    std::array<char, 1 << 16> out{};
    auto feed = [&](const std::string& bytes, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(bytes.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            packed.append(out.data(), out.size() - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    };
    for (int y = 0; y < height; ++y) {
        feed(y == 0            ? first
             : y == height - 1 ? last
                               : row,
             y == height - 1 ? Z_FINISH : Z_NO_FLUSH);
    }
    deflateEnd(&z);

    std::string header = bigEndian32(width) + bigEndian32(height);
    header += {static_cast<char>(bitDepth), 2, 0, 0, 0};
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

// Pictures within the decoder's bounds that take more than 128 MB once decoded (the image
// library's own default guard) decode instead of being refused. (Larger ones decode scaled
// down, and need less.)
TEST(StillImageDecoder, LargePicturesDecodeWithinTheBounds) {
    testing::TemporaryFolder temp;
    struct Case {
        int width, height, bitDepth;
    };
    for (const Case& c : {Case{8000, 8000, 8}, Case{4300, 4300, 16}}) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
                                 std::to_string(c.bitDepth) + "-bit";
        const fs::path file = temp.path() / "large.png";
        testing::writeFile(file, solidPng(c.width, c.height, c.bitDepth));
        const auto pixels = testing::decodedPixels(file);
        if (!pixels) {
            ADD_FAILURE() << "refused: " << what;
            continue;
        }
        EXPECT_EQ(pixels->width, c.width) << what;
        EXPECT_EQ(pixels->height, c.height) << what;
        EXPECT_TRUE(pixels->opaque) << what;
        const testing::Rgba8 middle = testing::pixel(*pixels, c.width / 2, c.height / 2);
        EXPECT_EQ(middle.r, 40) << what;
        EXPECT_EQ(middle.g, 90) << what;
        EXPECT_EQ(middle.b, 200) << what;
        EXPECT_EQ(testing::pixel(*pixels, 0, 0).r, 255) << what;
        EXPECT_EQ(testing::pixel(*pixels, c.width - 1, c.height - 1).g, 255) << what;
    }
}

}  // namespace
}  // namespace tolvane::media
