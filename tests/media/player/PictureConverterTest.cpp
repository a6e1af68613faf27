/*
 * Tests PictureConverter::converted, which turns a DecodedFrame in a layout renderablePlanesOf
 * rejects into one the renderers can read. Pictures in RGB565 and in 32-bit float planar GBR are
 * built with TestPicture, converted, and drawn with the CPU reference renderer to read back a
 * colour. Malformed or unsupported frames must give an empty result. The same converter must still
 * convert a good picture afterwards.
 */
#include "media/player/PictureConverter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "image/Image.h"
#include "image/cpu/ReferenceRenderer.h"
#include "media/player/RenderablePlanes.h"
#include "media/player/TestPicture.h"

namespace tolvane::media {
namespace {

constexpr int kWidth = 6;
constexpr int kHeight = 4;

using testing::TestPicture;

// A picture in a layout the renderers cannot read.
TestPicture inLayout(AVPixelFormat layout) {
    // Sets only the decoder format and size; the planes come from TestPicture::plane calls.
    TestPicture t;
    t.frame.decoderFormat = layout;
    t.frame.width = kWidth;
    t.frame.height = kHeight;
    return t;
}

TestPicture rgb565Red() {
    TestPicture t = inLayout(AV_PIX_FMT_RGB565LE);
    // A single byte pattern for the plane; the test expects it to read as pure red.
    t.plane(kWidth, kHeight, {0x00, 0xF8});
    return t;
}

// 32-bit float planar RGB, as three planes of G, B and R.
TestPicture gbrFloat(float g, float b, float r) {
    TestPicture t = inLayout(AV_PIX_FMT_GBRPF32LE);
    // The bytes of one float sample as they lie in memory.
    const auto word = [](float v) {
        std::vector<uint8_t> bytes(sizeof v);
        std::memcpy(bytes.data(), &v, sizeof v);  // little-endian host
        return bytes;
    };
    // GBR order, so gbrFloat(0.4, 0.8, 0.2) is expected to read back as r 0.2, g 0.4, b 0.8.
    t.plane(kWidth, kHeight, word(g)).plane(kWidth, kHeight, word(b));
    t.plane(kWidth, kHeight, word(r));
    return t;
}

// Draws the converted picture with the reference renderer and returns pixel (0, 0). A picture that
// cannot be made renderable records a failure and returns a default colour, so the caller's checks
// fail instead of crashing.
image::Rgba centreOf(const DecodedFrame& converted) {
    const auto planes = renderablePlanesOf(converted);
    if (!planes || !planes->isValid()) {
        ADD_FAILURE() << "the converted picture is not renderable";
        return {};
    }
    return image::cpu::renderReference(image::Image::fromVideoFrame(planes), {2, 1, 1, 1}).at(0, 0);
}

// The decoder's conversion of a picture the renderers cannot read: the renderers read the
// result as it is, with the source's colours, from padded rows.
TEST(PictureConverter, ConvertedPicturesKeepTheirColours) {
    struct Case {
        std::string name;
        TestPicture picture;
        image::Rgba expected;
    };
    const Case cases[] = {
        {"rgb565 red", rgb565Red(), {1, 0, 0, 1}},
        {"float planar RGB", gbrFloat(0.4f, 0.8f, 0.2f), {0.2f, 0.4f, 0.8f, 1}},
    };
    PictureConverter converter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The source must not be readable as it is, or a good result would prove nothing about the
        // conversion.
        ASSERT_FALSE(renderablePlanesOf(c.picture.frame)) << "read without a conversion";
        const auto converted = converter.converted(c.picture.frame);
        ASSERT_TRUE(converted);
        EXPECT_EQ(converted->width, kWidth);
        EXPECT_EQ(converted->height, kHeight);
        const image::Rgba px = centreOf(*converted);
        // A tolerance of 0.03 allows for the precision lost in conversion.
        EXPECT_NEAR(px.r, c.expected.r, 0.03);
        EXPECT_NEAR(px.g, c.expected.g, 0.03);
        EXPECT_NEAR(px.b, c.expected.b, 0.03);
        EXPECT_NEAR(px.a, 1, 1e-3);
    }
}

TEST(PictureConverter, MalformedOrUnconvertiblePicturesGiveNothing) {
    struct Case {
        std::string name;
        TestPicture picture;
    };
    std::vector<Case> cases;
    {
        auto t = rgb565Red();
        // Each case breaks one thing in a good picture. Here the stride is 11 bytes against the 12
        // that a 6-pixel RGB565 row needs.
        t.frame.planes[0].stride = 2 * kWidth - 1;
        cases.push_back({"stride shorter than a row", t});
    }
    {
        auto t = rgb565Red();
        t.frame.planes[0].height = kHeight - 1;
        cases.push_back({"plane with too few rows", t});
    }
    {
        auto t = rgb565Red();
        t.frame.planes[0].data = nullptr;
        cases.push_back({"missing plane", t});
    }
    {
        auto t = gbrFloat(0, 0, 0);
        // Two planes where the GBR float layout has three.
        t.frame.planeCount = 2;
        cases.push_back({"plane count of another layout", t});
    }
    {
        auto t = gbrFloat(0, 0, 0);
        t.frame.planes[2].height = 1;
        cases.push_back({"third plane with too few rows", t});
    }
    {
        auto t = rgb565Red();
        t.frame.width = 40000;
        cases.push_back({"absurd width", t});
    }
    {
        TestPicture t = inLayout(AV_PIX_FMT_PAL8);
        t.plane(kWidth, kHeight, {1}).plane(256, 1, {0, 0, 0, 255});
        cases.push_back({"palette", t});
    }
    {
        auto t = rgb565Red();
        t.frame.decoderFormat = AV_PIX_FMT_VAAPI;
        cases.push_back({"picture in GPU memory", t});
    }
    {
        auto t = rgb565Red();
        // -1 is AV_PIX_FMT_NONE.
        t.frame.decoderFormat = -1;
        cases.push_back({"unknown layout", t});
    }
    // One converter runs every bad case in turn, and the good picture after them shows that a
    // refusal leaves nothing behind that stops later conversions.
    PictureConverter converter;
    for (const auto& c : cases) {
        EXPECT_FALSE(converter.converted(c.picture.frame)) << c.name;
    }
    // A good picture still converts after the bad ones.
    const auto converted = converter.converted(rgb565Red().frame);
    ASSERT_TRUE(converted);
    EXPECT_NEAR(centreOf(*converted).r, 1, 0.03);
}

}  // namespace
}  // namespace tolvane::media
