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

TEST(VideoFormats, Vp9KeepsItsAlpha) {
    const auto decoder = openFile(testing::vp9AlphaClip());
    ASSERT_TRUE(decoder);
    const auto frame = firstPicture(*decoder);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->planeCount, 4);
    const auto& alpha = frame->planes[3];
    ASSERT_EQ(alpha.width, 64);
    ASSERT_EQ(alpha.height, 64);
    for (const int y : {0, 31, 63}) {
        EXPECT_NEAR(alpha.data[y * alpha.stride + 4], 255, 2) << y;
        EXPECT_NEAR(alpha.data[y * alpha.stride + 60], 64, 2) << y;
    }
    // The colour planes are the red of the picture.
    EXPECT_NEAR(frame->planes[2].data[0], 240, 3);
}

TEST(VideoFormats, WebmLoopsShowEveryFrameOnItsTime) {
    testing::PlayerHarness h;
    for (int i = 0; i < 3; ++i) {
        h.append(testing::opusWebmClip());
    }
    h.player.setRate(1);
    // Just after each frame's start, in every loop.
    std::vector<int> shown;
    std::vector<int> expected;
    for (int loop = 0; loop < 3; ++loop) {
        for (int k = 0; k < 30; ++k) {
            shown.push_back(h.shownAt(100.0 + loop + k / 30.0 + 0.002));
            expected.push_back(k);
        }
    }
    EXPECT_EQ(shown, expected);
}

TEST(VideoFormats, OpenGopEndsAndSeeksOnTheExactFrame) {
    testing::PlayerHarness h;
    h.append(testing::openGopClip());
    h.player.setActionAtItemEnd(ActionAtItemEnd::none);
    ASSERT_DOUBLE_EQ(h.player.currentItem()->duration(), 2.5);
    h.player.setRate(1);
    EXPECT_EQ(h.play(100.0, 2.6), testing::range(0, 74));
    // Parked at the end the way the video source parks it.
    h.player.setRate(0);
    h.player.seek(2.5, 0, 0);
    EXPECT_EQ(h.shownAt(103.0), 74);
    std::vector<int> landed;
    for (int k = 0; k < 75; ++k) {
        h.player.seek((k + 0.5) / 30, 0, 0);
        landed.push_back(h.shownAt(h.clock.now() + 0.001));
    }
    EXPECT_EQ(landed, testing::range(0, 74));
    // And backwards from the end.
    h.player.seek(2.5, 0, 0);
    h.shownAt(h.clock.now());
    h.player.setRate(-1);
    EXPECT_EQ(h.play(h.clock.now(), 2.6), testing::range(73, 0));
}

}  // namespace
}  // namespace tolvane::media
