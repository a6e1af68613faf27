/*
 * Checks MediaDecoder's reading of stream info, picture order and timing, audio sample count and
 * rotation, and that it refuses locations it must not open.
 */
#include <gtest/gtest.h>

#include "media/player/Fixtures.h"
#include "media/player/MediaDecoder.h"
#include "media/player/MediaInfo.h"

namespace tolvane::media {
namespace {

TEST(Orientation, FromDisplayMatrixAngle) {
    struct Case {
        double a, b;
        int orientation;
    };
    // (-1, 0) expects 3 but (-1, -0.0) expects 1, so the sign of a zero b changes the result. The
    // 45-degree matrix (0.7, 0.7) expects 1.
    const Case cases[] = {{1, 0, 1},  {0, 1, 6},     {0, -1, 8},
                          {-1, 0, 3}, {-1, -0.0, 1}, {0.7, 0.7, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(orientationFromMatrix(c.a, c.b), c.orientation) << c.a << " " << c.b;
    }
}

TEST(MediaDecoder, ReadsInfoAndCountsFrames) {
    auto result = MediaDecoder::open({ItemSource::Kind::file, testing::counterClip1s()}, {});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<MediaDecoder>>(result));
    auto& decoder = *std::get<std::unique_ptr<MediaDecoder>>(result);
    EXPECT_DOUBLE_EQ(decoder.info().duration, 1.0);
    EXPECT_TRUE(decoder.info().hasVideo);
    EXPECT_TRUE(decoder.info().hasAudio);
    EXPECT_EQ(decoder.info().orientation, 1);
    EXPECT_FALSE(decoder.info().extendedDynamicRange);
    // expected is both the next frameIndex and the next picture's time in thirtieths of a second:
    // picture 15 must have pts 0.5.
    int expected = 0;
    size_t samples = 0;
    for (;;) {
        const auto event = decoder.next();
        if (event == MediaDecoder::Event::video) {
            const auto frame = decoder.takeVideo();
            EXPECT_EQ(testing::frameIndex(frame), expected);
            EXPECT_DOUBLE_EQ(frame.pts, expected / 30.0);
            ++expected;
        } else if (event == MediaDecoder::Event::audio) {
            // The clip's audio is stereo (-ac 2) with interleaved samples, so halving the count
            // gives samples per channel: 48000 for one second at 48 kHz.
            samples += decoder.takeAudio().samples.size() / 2;
        } else {
            EXPECT_EQ(event, MediaDecoder::Event::end);
            break;
        }
    }
    EXPECT_EQ(expected, 30);
    EXPECT_EQ(samples, 48000u);
}

TEST(MediaDecoder, RotatedClipReportsOrientationSix) {
    auto result = MediaDecoder::open({ItemSource::Kind::file, testing::rotatedClip()}, {});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<MediaDecoder>>(result));
    EXPECT_EQ(std::get<std::unique_ptr<MediaDecoder>>(result)->info().orientation, 6);
}

TEST(MediaDecoder, RefusesWhatItMustNotOpen) {
    const ItemSource sources[] = {
        {ItemSource::Kind::file, "/nonexistent/clip.mov"},
        {ItemSource::Kind::file, ""},
        // A stream URL must never reach local files or other non-network protocols.
        {ItemSource::Kind::stream, "file:///etc/passwd"},
        {ItemSource::Kind::stream, "/etc/passwd"},
        {ItemSource::Kind::stream, "concat:/etc/passwd"},
        {ItemSource::Kind::stream, "data:video/mp2t;base64,AAAA"},
    };
    // Every source, including the empty path, must give an OpenError rather than a decoder.
    for (const auto& source : sources) {
        const auto result = MediaDecoder::open(source, {});
        EXPECT_TRUE(std::holds_alternative<MediaDecoder::OpenError>(result)) << source.location;
    }
}

}  // namespace
}  // namespace tolvane::media
