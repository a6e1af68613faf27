#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "image/Image.h"
#include "image/cpu/ReferenceRenderer.h"
#include "media/player/Fixtures.h"
#include "media/player/MediaDecoder.h"
#include "media/player/PlayerHarness.h"
#include "media/player/RenderablePlanes.h"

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

// Pictures say where their chroma samples sit, as the stream gives it; a stream that does not
// say (ProRes, DNxHR, VP9) places them as MPEG-2 and H.264 do.
TEST(VideoFormats, PicturesCarryTheirChromaSiting) {
    struct Case {
        const char* name;
        const char* encoder;
        float x, y;
    } cases[] = {
        {"siting-h264.mp4", "-c:v libx264 -pix_fmt yuv420p", 0.0f, 0.5f},
        {"siting-h264-topleft.mp4", "-c:v libx264 -pix_fmt yuv420p -chroma_sample_location topleft",
         0.0f, 0.0f},
        {"siting-mjpeg.avi", "-c:v mjpeg -pix_fmt yuvj420p", 0.5f, 0.5f},
        {"siting-prores.mov", "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le", 0.0f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoder = openFile(testing::generate(
            c.name, std::string("-f lavfi -i testsrc2=s=64x32:r=10:d=0.2 ") + c.encoder));
        ASSERT_TRUE(decoder);
        const auto frame = firstPicture(*decoder);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->chromaSitingX, c.x);
        EXPECT_EQ(frame->chromaSitingY, c.y);
        const auto planes = renderablePlanesOf(*frame);
        ASSERT_TRUE(planes);
        EXPECT_EQ(planes->chromaSitingX, c.x);
        EXPECT_EQ(planes->chromaSitingY, c.y);
    }
}

// The field index the moving bar of the interlaced clip shows on one row.
int barOnRow(const DecodedFrame& frame, int row) {
    const auto& luma = frame.planes[0];
    for (int x = 0; x < frame.width; ++x) {
        if (luma.data[row * luma.stride + x] > 128) {
            return static_cast<int>(std::lround(x / 3.0));
        }
    }
    return -1;
}

TEST(VideoFormats, InterlacedPicturesBecomeOnePicturePerField) {
    const auto decoder = openFile(testing::interlacedClip());
    ASSERT_TRUE(decoder);
    std::vector<int> indexes;
    std::vector<double> times;
    for (;;) {
        const auto event = decoder->next();
        if (event != MediaDecoder::Event::video) {
            ASSERT_EQ(event, MediaDecoder::Event::end) << decoder->error();
            break;
        }
        const DecodedFrame frame = decoder->takeVideo();
        // No combing: every pair of neighbouring rows shows one field time.
        const int index = barOnRow(frame, 48);
        for (int row = 2; row < frame.height - 2; row += 9) {
            ASSERT_EQ(barOnRow(frame, row), index) << "row " << row << " of " << index;
            ASSERT_EQ(barOnRow(frame, row + 1), index) << "row " << row + 1 << " of " << index;
        }
        indexes.push_back(index);
        times.push_back(frame.pts);
    }
    EXPECT_EQ(indexes, testing::range(0, 49));
    ASSERT_EQ(times.size(), 50u);
    for (size_t k = 0; k < times.size(); ++k) {
        EXPECT_NEAR(times[k], k / 50.0, 1e-6);
    }

    // Played, every field shows at its time.
    testing::PlayerHarness h;
    h.append(testing::interlacedClip());
    h.player.setActionAtItemEnd(ActionAtItemEnd::none);
    h.player.setRate(1);
    std::vector<int> shown;
    for (int k = 0; k < 50; ++k) {
        h.clock.set(100.0 + (k + 0.5) / 50);
        h.player.update(h.clock.now());
        VideoOutput& output = *h.player.currentItem()->outputs().front();
        const auto frame = output.copyFrameForItemTime(output.itemTimeForHostTime(h.clock.now()));
        shown.push_back(frame ? barOnRow(*frame, 48) : -1);
    }
    EXPECT_EQ(shown, testing::range(0, 49));
    // Seeks land on the field too, also on a picture's second field.
    h.player.setRate(0);
    for (const int field : {25, 31, 8}) {
        h.player.seek((field + 0.5) / 50, 0, 0);
        h.player.update(h.clock.now());
        VideoOutput& output = *h.player.currentItem()->outputs().front();
        const auto frame = output.copyFrameForItemTime(output.itemTimeForHostTime(h.clock.now()));
        ASSERT_TRUE(frame);
        EXPECT_EQ(barOnRow(*frame, 48), field);
        EXPECT_EQ(barOnRow(*frame, 49), field);
    }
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

// A counter picture whose bits all read clearly black or white: not one decoded from pictures
// the decoder never had.
bool wholeCounterPicture(const DecodedFrame& frame) {
    const auto& luma = frame.planes[0];
    for (int bit = 0; bit < 8; ++bit) {
        const int v = luma.data[frame.height / 2 * luma.stride + (2 * bit + 1) * frame.width / 16];
        if (std::abs(v - 16) > 24 && std::abs(v - 235) > 24) {
            return false;
        }
    }
    return true;
}

// Seeks in a stream without an index land between keyframes; decoding starts at the next one.
TEST(VideoFormats, SeeksBetweenKeyframesGiveOnlyWholePictures) {
    const auto decoder = openFile(testing::transportStreamLongGop());
    ASSERT_TRUE(decoder);
    for (const double time : {0.5, 1.4, 1.9}) {
        SCOPED_TRACE(time);
        ASSERT_TRUE(decoder->seek(time));
        std::vector<int> indexes;
        while (indexes.size() < 10) {
            const auto picture = firstPicture(*decoder);
            ASSERT_TRUE(picture);
            EXPECT_TRUE(wholeCounterPicture(*picture)) << "at " << picture->pts;
            indexes.push_back(testing::frameIndex(*picture));
        }
        EXPECT_EQ(indexes, testing::range(indexes.front(), indexes.front() + 9));
        // From a keyframe: the one before the time, or the next where the seek landed after it.
        EXPECT_EQ(indexes.front() % 30, 0);
        EXPECT_LE(indexes.front(), time * 30 + 30);
    }
}

TEST(VideoFormats, HugeTimestampsGiveTimesFromTheStart) {
    const auto decoder = openFile(testing::hugeTimestampsClip());
    ASSERT_TRUE(decoder);
    std::vector<double> times;
    while (times.size() < 5) {
        const auto picture = firstPicture(*decoder);
        ASSERT_TRUE(picture);
        times.push_back(picture->pts);
    }
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(times[i], 0.1 * static_cast<double>(i), 0.01);
    }
}

// The main thread only hands pictures on: the ones the renderers cannot read per pixel come out
// of a threaded player already converted by its decode thread, with their colours.
// The first picture a threaded player hands on.
std::optional<DecodedFrame> firstPlayerPicture(const std::string& clip) {
    base::FakeClock clock{10.0};
    QueuePlayer player{QueuePlayer::Options{&clock, false, nullptr, {}}};
    auto item = PlayerItem::file(clip);
    auto output = std::make_shared<VideoOutput>();
    item->addOutput(output);
    player.insert(item, nullptr);
    // Bounded by turns, not by a clock: the decode thread works at its own pace.
    for (int turn = 0; turn < 20000; ++turn) {
        player.update(10.0);
        const double t = output->itemTimeForHostTime(10.0);
        if (output->hasNewFrameForItemTime(t)) {
            return output->copyFrameForItemTime(t);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return std::nullopt;
}

TEST(VideoFormats, PicturesTheRenderersCannotReadArriveConvertedFromTheDecodeThread) {
    struct Case {
        std::string name;
        std::string clip;
    };
    const std::vector<Case> cases = {{"rgb565", testing::rgb565Clip()},
                                     {"float", testing::floatClip()},
                                     {"bayer", testing::bayerClip()}};
    for (const auto& c : cases) {
        const auto frame = firstPlayerPicture(c.clip);
        ASSERT_TRUE(frame) << c.name;
        const auto planes = renderablePlanesOf(*frame);
        ASSERT_TRUE(planes) << c.name << ": layout " << frame->decoderFormat;
        ASSERT_TRUE(planes->isValid()) << c.name;
        EXPECT_FALSE(planes->hasAlpha()) << c.name;
        const auto px =
            image::cpu::renderReference(image::Image::fromVideoFrame(planes), {4, 3, 1, 1})
                .at(0, 0);
        EXPECT_NEAR(px.r, 0x33 / 255.0, 0.03) << c.name;
        EXPECT_NEAR(px.g, 0x66 / 255.0, 0.03) << c.name;
        EXPECT_NEAR(px.b, 0xCC / 255.0, 0.03) << c.name;
        EXPECT_NEAR(px.a, 1, 1e-3) << c.name;
    }
}

// One bit per pixel, either way round (1 white, or 1 black): a white band on black.
TEST(VideoFormats, OneBitPicturesArriveConverted) {
    for (const char* layout : {"monob", "monow"}) {
        SCOPED_TRACE(layout);
        const auto frame = firstPlayerPicture(testing::oneBitClip(layout));
        ASSERT_TRUE(frame);
        const auto planes = renderablePlanesOf(*frame);
        ASSERT_TRUE(planes);
        const auto shown = [&](double x) {
            return image::cpu::renderReference(image::Image::fromVideoFrame(planes), {x, 3, 1, 1})
                .at(0, 0);
        };
        EXPECT_NEAR(shown(4).r, 1, 1e-3);
        EXPECT_NEAR(shown(4).b, 1, 1e-3);
        EXPECT_NEAR(shown(20).r, 0, 1e-3);
        EXPECT_NEAR(shown(20).b, 0, 1e-3);
    }
}

}  // namespace
}  // namespace tolvane::media
