/*
 * Checks FrameConverter, which is built from a StreamFormat and turns one RawBuffer into a
 * CapturedPicture holding either YUV planes or packed pixels, or nothing with a reason written to
 * problem. formatOf builds the format, and convert wraps a byte vector as the buffer with an
 * optional used length. samples reads a plane back row by row without its stride padding, so
 * results compare as flat lists.
 */
#include <gtest/gtest.h>

#include <vector>

#include "media/bridges/capture/FakeCaptureBackend.h"
#include "media/bridges/capture/FrameConverter.h"

namespace tolvane::media::capture {
namespace {

StreamFormat formatOf(std::uint32_t fourcc, int w, int h, std::size_t line) {
    StreamFormat f;
    f.pixelFormat = fourcc;
    f.width = w;
    f.height = h;
    f.bytesPerLine = line;
    return f;
}

// The samples of a plane, rows packed tightly.
std::vector<std::uint8_t> samples(const image::VideoPlane& p) {
    // Copies rowBytes() from each row, skipping the padding between rowBytes and stride.
    std::vector<std::uint8_t> out;
    for (int r = 0; r < p.height; ++r) {
        const std::uint8_t* row = p.data + r * p.stride;
        out.insert(out.end(), row, row + p.rowBytes());
    }
    return out;
}

CapturedPicture convert(const StreamFormat& f, const std::vector<std::uint8_t>& bytes,
                        std::string& problem, std::size_t used = SIZE_MAX) {
    FrameConverter converter(f);
    // used defaults to SIZE_MAX, which the min turns into the whole vector; a smaller used lets a
    // case send a buffer that claims fewer bytes than it holds.
    RawBuffer b{bytes.data(), std::min(used, bytes.size()), 1};
    return converter.convert(b, problem);
}

TEST(FrameConverterTest, PackedYuvBecomesPlanarWithChromaOfLinePairsAveraged) {
    // 3x3 YUYV with a padded line: two pixel pairs per line, the last pair half used.
    const std::vector<std::uint8_t> yuyv = {
        10, 100, 11, 200, 12, 50, 99, 99, 0, 0,  //
        20, 102, 21, 202, 22, 52, 99, 99, 0, 0,  //
        30, 110, 31, 210, 32, 60, 99, 99, 0, 0,
    };
    std::string problem;
    // Each 10-byte line holds two pixel pairs and two padding bytes; width 3 uses only the first
    // luma of the second pair, so the 99s after it never reach the luma plane.
    auto p = convert(formatOf(kYUYV, 3, 3, 10), yuyv, problem);
    ASSERT_TRUE(p.yuv) << problem;
    EXPECT_EQ(p.yuv->planeCount, 3);
    EXPECT_TRUE(p.yuv->isValid());
    EXPECT_EQ(samples(p.yuv->planes[0]),
              (std::vector<std::uint8_t>{10, 11, 12, 20, 21, 22, 30, 31, 32}));
    EXPECT_EQ(samples(p.yuv->planes[1]), (std::vector<std::uint8_t>{101, 51, 110, 60}));
    // V of the half-used pair is 99 on both lines, so its average stays 99.
    EXPECT_EQ(samples(p.yuv->planes[2]), (std::vector<std::uint8_t>{201, 99, 210, 99}));

    // UYVY puts chroma first in each pair: U Y V Y.
    const std::vector<std::uint8_t> uyvy = {100, 10, 200, 11, 102, 20, 202, 21};
    auto q = convert(formatOf(kUYVY, 2, 2, 4), uyvy, problem);
    ASSERT_TRUE(q.yuv) << problem;
    EXPECT_EQ(samples(q.yuv->planes[0]), (std::vector<std::uint8_t>{10, 11, 20, 21}));
    EXPECT_EQ(samples(q.yuv->planes[1]), (std::vector<std::uint8_t>{101}));
    EXPECT_EQ(samples(q.yuv->planes[2]), (std::vector<std::uint8_t>{201}));
}

TEST(FrameConverterTest, WidePackedLinesMatchThePerSampleRule) {
    // Wide enough for the vector path, odd sizes for the tails, padded lines.
    for (std::uint32_t fourcc : {kYUYV, kUYVY}) {
        const int w = 37, h = 5;
        const std::size_t line = 80;
        std::vector<std::uint8_t> bytes(line * h);
        // Varied bytes, so that a sample taken from the wrong offset would show.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>((i * 7919u) >> 3);
        std::string problem;
        auto p = convert(formatOf(fourcc, w, h, line), bytes, problem);
        ASSERT_TRUE(p.yuv) << problem;
        // In YUYV luma is at bytes 0 and 2 of each 4-byte pair, U at 1 and V at 3; UYVY moves luma
        // to 1 and 3, U to 0 and V to 2.
        const int yOff = fourcc == kYUYV ? 0 : 1, uOff = 1 - yOff, vOff = uOff + 2;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* px = bytes.data() + y * line + (x / 2) * 4;
                ASSERT_EQ(samples(p.yuv->planes[0])[y * w + x], px[yOff + (x % 2) * 2])
                    << x << "," << y;
            }
        }
        // Chroma width rounds up: 37 pixels give 19 pairs, the last one half used.
        const int cw = (w + 1) / 2;
        for (int y = 0; y < h; y += 2) {
            for (int x = 0; x < cw; ++x) {
                const std::uint8_t* a = bytes.data() + y * line + x * 4;
                // A last odd row is averaged with itself, which leaves its value.
                const std::uint8_t* b = y + 1 < h ? a + line : a;
                ASSERT_EQ(samples(p.yuv->planes[1])[(y / 2) * cw + x], (a[uOff] + b[uOff] + 1) / 2);
                ASSERT_EQ(samples(p.yuv->planes[2])[(y / 2) * cw + x], (a[vOff] + b[vOff] + 1) / 2);
            }
        }
    }
}

TEST(FrameConverterTest, PlanarAndRgbFormatsKeepTheirSamples) {
    std::string problem;
    // 2x2 NV12 with 4-byte lines.
    auto nv = convert(formatOf(kNV12, 2, 2, 4), {1, 2, 0, 0, 3, 4, 0, 0, 7, 8, 0, 0}, problem);
    ASSERT_TRUE(nv.yuv) << problem;
    // NV12 here is two Y rows of 4-byte lines, then one line of interleaved U and V kept as a
    // second plane of two samples.
    EXPECT_EQ(nv.yuv->planeCount, 2);
    EXPECT_TRUE(nv.yuv->isValid());
    EXPECT_EQ(samples(nv.yuv->planes[0]), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(samples(nv.yuv->planes[1]), (std::vector<std::uint8_t>{7, 8}));

    // YU12 with 2-byte lines: four Y bytes, then one U and one V for the 2x2 picture.
    auto i420 = convert(formatOf(kYU12, 2, 2, 2), {1, 2, 3, 4, 5, 6}, problem);
    ASSERT_TRUE(i420.yuv) << problem;
    EXPECT_EQ(samples(i420.yuv->planes[1]), (std::vector<std::uint8_t>{5}));
    EXPECT_EQ(samples(i420.yuv->planes[2]), (std::vector<std::uint8_t>{6}));

    auto bgrx = convert(formatOf(kXR24, 1, 1, 4), {1, 2, 3, 0}, problem);
    ASSERT_TRUE(bgrx.pixels) << problem;
    // The fourth byte, 0 in the input, becomes 255.
    EXPECT_EQ(bgrx.pixels->bytes, (std::vector<std::uint8_t>{1, 2, 3, 255}));
    auto rgb = convert(formatOf(kRGB3, 1, 1, 3), {1, 2, 3}, problem);
    ASSERT_TRUE(rgb.pixels) << problem;
    // The RGB3 input has its first and third bytes swapped and 255 added as a fourth.
    EXPECT_EQ(rgb.pixels->bytes, (std::vector<std::uint8_t>{3, 2, 1, 255}));
}

TEST(FrameConverterTest, BuffersThatDoNotHoldWhatTheyClaimGiveNoPicture) {
    struct Case {
        const char* what;
        StreamFormat format;
        std::size_t bytes;
        std::size_t used;
    };
    // Each case must give no picture and a reason. YUYV 4x4 with 8-byte lines needs 32 bytes and
    // gets 31. NV12 and I420 4x4 with 4-byte lines need 16 luma plus 8 chroma bytes, 24, and get
    // 23. BGRX 4x4 with 16-byte lines needs 64 and gets 63. The vector always has 64 bytes; only
    // used is cut.
    const std::vector<Case> cases = {
        {"0x0", formatOf(kYUYV, 0, 0, 0), 64, 64},
        {"100000x100000", formatOf(kYUYV, 100000, 100000, 200000), 64, 64},
        {"line shorter than a row", formatOf(kYUYV, 16, 2, 16), 64, 64},
        {"line absurdly long", formatOf(kYUYV, 2, 2, 1u << 30), 64, 64},
        {"truncated YUYV", formatOf(kYUYV, 4, 4, 8), 64, 31},
        {"truncated NV12 chroma", formatOf(kNV12, 4, 4, 4), 64, 23},
        {"truncated I420", formatOf(kYU12, 4, 4, 4), 64, 23},
        {"odd I420 line", formatOf(kYU12, 4, 4, 3), 64, 64},
        {"truncated BGRX", formatOf(kXR24, 4, 4, 16), 64, 63},
        {"unknown format", formatOf(0x12345678, 4, 4, 16), 64, 64},
        {"undecodable JPEG", formatOf(kMJPG, 4, 4, 0), 64, 64},
        {"empty JPEG", formatOf(kMJPG, 4, 4, 0), 64, 0},
    };
    for (const Case& c : cases) {
        std::string problem;
        auto p = convert(c.format, std::vector<std::uint8_t>(c.bytes, 0x55), problem, c.used);
        EXPECT_FALSE(p) << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
    }
    std::string problem;
    FrameConverter converter(formatOf(kYUYV, 2, 2, 4));
    // A null data pointer is rejected even with a non-zero size.
    EXPECT_FALSE(converter.convert(RawBuffer{nullptr, 8, 1}, problem));
}

TEST(FrameConverterTest, FakeDeviceFramesCarryTheirIndex) {
    const auto f = FakeCaptureBackend::yuyvFormat(64, 36);
    auto bytes = FakeCaptureBackend::yuyvFrame(f, 70000);
    std::string problem;
    auto p = convert(f, bytes, problem);
    ASSERT_TRUE(p.yuv);
    // The index the backend stamps into its YUYV frame survives the conversion to planes.
    EXPECT_EQ(FakeCaptureBackend::frameIndexIn(p), 70000);
}

}  // namespace
}  // namespace tolvane::media::capture
