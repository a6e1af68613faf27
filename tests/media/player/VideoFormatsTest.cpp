#include <gtest/gtest.h>

#include <cstdlib>

#include "media/player/Fixtures.h"
#include "media/player/MediaDecoder.h"
#include "media/player/PlayerHarness.h"

namespace tolvane::media {
namespace {

std::unique_ptr<MediaDecoder> openFile(const std::string& path) {
    auto result = MediaDecoder::open({ItemSource::Kind::file, path}, {});
    if (auto* failure = std::get_if<MediaDecoder::OpenError>(&result)) {
        ADD_FAILURE() << path << ": " << failure->message;
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<MediaDecoder>>(result));
}

std::optional<DecodedFrame> firstPicture(MediaDecoder& decoder) {
    for (;;) {
        const auto event = decoder.next();
        if (event == MediaDecoder::Event::video) {
            return decoder.takeVideo();
        }
        if (event != MediaDecoder::Event::audio) {
            return std::nullopt;
        }
    }
}

struct Rgba {
    int r, g, b, a;
};

Rgba bgraAt(const DecodedFrame& frame, int x, int y) {
    const uint8_t* p = frame.planes[0].data + y * frame.planes[0].stride + 4 * x;
    return {p[2], p[1], p[0], p[3]};
}

void expectNear(Rgba actual, Rgba expected, int tolerance) {
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
    EXPECT_NEAR(actual.a, expected.a, tolerance);
}

TEST(VideoFormats, PalettePicturesArriveAsPackedBgra) {
    const auto decoder = openFile(testing::paletteClip());
    ASSERT_TRUE(decoder);
    const auto frame = firstPicture(*decoder);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->format, PixelFormat::bgra);
    ASSERT_EQ(frame->planeCount, 1);
    EXPECT_EQ(frame->width, 32);
    EXPECT_EQ(frame->height, 16);
    ASSERT_GE(frame->planes[0].stride, 4 * 32);
    expectNear(bgraAt(*frame, 3, 5), {0x33, 0x66, 0xcc, 0xff}, 6);
    expectNear(bgraAt(*frame, 28, 12), {0xe0, 0xc0, 0x20, 0xff}, 6);
}

}  // namespace
}  // namespace tolvane::media
