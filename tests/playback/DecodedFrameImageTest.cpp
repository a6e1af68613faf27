#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "image/cpu/ReferenceRenderer.h"
#include "playback/DecodedFrameImage.h"

using namespace tolvane;
using media::DecodedFrame;
using media::PixelFormat;
using playback::DecodedFrameImage;

namespace {

constexpr int kWidth = 6;
constexpr int kHeight = 4;

// A decoded picture whose planes live in the value; rows are padded past their samples so
// the conversion has to honour the stride.
struct TestPicture {
    DecodedFrame frame;
    std::shared_ptr<std::vector<std::vector<uint8_t>>> planes =
        std::make_shared<std::vector<std::vector<uint8_t>>>();

    // Every sample of the plane holds `components` (one value per component, 1 or 2 bytes).
    TestPicture& plane(int samples, int rows, int bytesPerComponent, std::vector<int> components) {
        const int sampleBytes = bytesPerComponent * static_cast<int>(components.size());
        const int stride = samples * sampleBytes + 16;
        auto& bytes = planes->emplace_back(static_cast<size_t>(stride * rows), 0xEE);
        for (int row = 0; row < rows; ++row) {
            for (int s = 0; s < samples; ++s) {
                uint8_t* at = bytes.data() + row * stride + s * sampleBytes;
                for (size_t c = 0; c < components.size(); ++c) {
                    const uint16_t v = static_cast<uint16_t>(components[c]);
                    std::memcpy(at + c * bytesPerComponent, &v, bytesPerComponent);  // LE host
                }
            }
        }
        auto& p = frame.planes[frame.planeCount++];
        p.data = bytes.data();
        p.stride = stride;
        p.width = samples;
        p.height = rows;
        frame.storage = planes;
        return *this;
    }
};

TestPicture picture(PixelFormat format, AVPixelFormat decoderFormat,
                    media::ColourRange range = media::ColourRange::limited) {
    TestPicture t;
    t.frame.format = format;
    t.frame.decoderFormat = decoderFormat;
    t.frame.matrix = media::ColourMatrix::bt709;
    t.frame.range = range;
    t.frame.width = kWidth;
    t.frame.height = kHeight;
    return t;
}

// 4:2:0 / 4:2:2 / 4:4:4 planar pictures of one colour.
TestPicture planarYuv(PixelFormat format, AVPixelFormat decoderFormat, int chromaWidth,
                      int chromaRows, int bytes, int y, int cb, int cr) {
    auto t = picture(format, decoderFormat);
    t.plane(kWidth, kHeight, bytes, {y}).plane(chromaWidth, chromaRows, bytes, {cb});
    t.plane(chromaWidth, chromaRows, bytes, {cr});
    return t;
}

image::Rgba centre(const image::Image& picture) {
    const image::Rect e = picture.extent();
    return image::cpu::renderReference(picture, {e.x + 2, e.y + 1, 1, 1}).at(0, 0);
}

TEST(DecodedFrameImage, EveryDecoderLayoutGivesItsColour) {
    const image::Rgba white{1, 1, 1, 1}, black{0, 0, 0, 1}, red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    const image::Rgba grey{0.51f, 0.51f, 0.51f, 1};
    struct Case {
        std::string name;
        TestPicture picture;
        image::Rgba expected;
    };
    std::vector<Case> cases;
    // Layouts kept as planes for the GPU.
    cases.push_back({"yuv420p white",
                     planarYuv(PixelFormat::yuv420p, AV_PIX_FMT_YUV420P, 3, 2, 1, 235, 128, 128),
                     white});
    cases.push_back({"yuv420p red (BT.709)",
                     planarYuv(PixelFormat::yuv420p, AV_PIX_FMT_YUV420P, 3, 2, 1, 63, 102, 240),
                     red});
    cases.push_back(
        {"yuv420p10 white",
         planarYuv(PixelFormat::yuv420p10, AV_PIX_FMT_YUV420P10LE, 3, 2, 2, 940, 512, 512), white});
    {
        auto t = picture(PixelFormat::nv12, AV_PIX_FMT_NV12);
        t.plane(kWidth, kHeight, 1, {16}).plane(3, 2, 1, {128, 128});
        cases.push_back({"nv12 black", t, black});
    }
    {
        auto t = picture(PixelFormat::rgba, AV_PIX_FMT_RGBA);
        t.plane(kWidth, kHeight, 1, {255, 0, 0, 255});
        cases.push_back({"rgba red", t, red});
    }
    {
        auto t = picture(PixelFormat::bgra, AV_PIX_FMT_BGRA);
        t.plane(kWidth, kHeight, 1, {255, 0, 0, 255});
        cases.push_back({"bgra blue", t, blue});
    }
    // Layouts converted here.
    cases.push_back({"yuv422p red (BT.709)",
                     planarYuv(PixelFormat::yuv422p, AV_PIX_FMT_YUV422P, 3, 4, 1, 63, 102, 240),
                     red});
    cases.push_back({"yuv444p white",
                     planarYuv(PixelFormat::yuv444p, AV_PIX_FMT_YUV444P, 6, 4, 1, 235, 128, 128),
                     white});
    cases.push_back(
        {"yuv422p10 (ProRes) red",
         planarYuv(PixelFormat::unsupported, AV_PIX_FMT_YUV422P10LE, 3, 4, 2, 250, 409, 960), red});
    {
        auto t = picture(PixelFormat::gray, AV_PIX_FMT_GRAY8);
        t.plane(kWidth, kHeight, 1, {128});
        cases.push_back({"gray", t, grey});
    }

    DecodedFrameImage images;
    for (const auto& c : cases) {
        const auto image = images.imageOf(c.picture.frame);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->extent().width, kWidth) << c.name;
        EXPECT_EQ(image->extent().height, kHeight) << c.name;
        const image::Rgba px = centre(*image);
        EXPECT_NEAR(px.r, c.expected.r, 0.03) << c.name;
        EXPECT_NEAR(px.g, c.expected.g, 0.03) << c.name;
        EXPECT_NEAR(px.b, c.expected.b, 0.03) << c.name;
        EXPECT_NEAR(px.a, 1, 1e-3) << c.name;
    }
}

TEST(DecodedFrameImage, MalformedOrUnknownPicturesGiveNothing) {
    const auto good = [] {
        return planarYuv(PixelFormat::yuv420p, AV_PIX_FMT_YUV420P, 3, 2, 1, 235, 128, 128);
    };
    const auto good422 = [] {
        return planarYuv(PixelFormat::yuv422p, AV_PIX_FMT_YUV422P, 3, 4, 1, 235, 128, 128);
    };
    struct Case {
        std::string name;
        TestPicture picture;
    };
    std::vector<Case> cases;
    {
        auto t = good();
        t.frame.planes[0].stride = kWidth - 1;
        cases.push_back({"stride shorter than a row", t});
    }
    {
        auto t = good();
        t.frame.planes[2].data = nullptr;
        cases.push_back({"missing plane", t});
    }
    {
        auto t = good();
        t.frame.planeCount = 2;
        cases.push_back({"too few planes", t});
    }
    {
        auto t = good();
        t.frame.planes[1].height = 1;
        cases.push_back({"plane with too few rows", t});
    }
    {
        auto t = good();
        t.frame.width = 0;
        cases.push_back({"no width", t});
    }
    {
        auto t = good();
        t.frame.height = 40000;
        cases.push_back({"absurd height", t});
    }
    {
        auto t = good422();
        t.frame.planes[1].stride = 2;
        cases.push_back({"converted layout, stride shorter than a row", t});
    }
    {
        auto t = good422();
        t.frame.planes[2].height = 3;
        cases.push_back({"converted layout, plane with too few rows", t});
    }
    {
        auto t = good422();
        t.frame.planeCount = 4;
        cases.push_back({"converted layout, plane count of another layout", t});
    }
    {
        auto t = good();
        t.frame.format = PixelFormat::unsupported;
        t.frame.decoderFormat = -1;
        cases.push_back({"unknown layout", t});
    }
    {
        auto t = good();
        t.frame.format = PixelFormat::unsupported;
        t.frame.decoderFormat = AV_PIX_FMT_VAAPI;
        cases.push_back({"picture in GPU memory", t});
    }
    DecodedFrameImage images;
    for (const auto& c : cases) {
        EXPECT_FALSE(images.imageOf(c.picture.frame)) << c.name;
    }
    // A good picture still converts after the bad ones.
    EXPECT_TRUE(images.imageOf(good422().frame));
}

}  // namespace
