/*
 * Checks DecodedFrameImage, which turns a decoded picture's planes into an image recipe. Synthetic
 * 6 x 4 pictures of one colour cover each plane layout it reads and each malformed shape it must
 * refuse. Clips that ffmpeg makes once into the fixture folder then cover real decoders: GL
 * rendering against the CPU reference, PQ and HLG transfer, and recipes that go on reading the
 * decoder's buffers after the player is gone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

#include "base/Clock.h"
#include "image/HdrSignals.h"
#include "image/ImageTestSupport.h"
#include "image/cpu/ReferenceRenderer.h"
#include "media/player/Fixtures.h"
#include "media/player/MediaDecoder.h"
#include "media/player/QueuePlayer.h"
#include "media/player/TestPicture.h"
#include "playback/DecodedFrameImage.h"

using namespace tolvane;
using media::DecodedFrame;
using media::PixelFormat;
using playback::DecodedFrameImage;

namespace {

// Even in both directions, so 4:2:0 chroma is 3 x 2, 4:2:2 chroma is 3 x 4, and the sampled pixel
// (2, 1) lies inside.
constexpr int kWidth = 6;
constexpr int kHeight = 4;

// A decoded picture with planes of one value each; rows padded past their samples.
struct TestPicture : media::testing::TestPicture {
    // Every sample of the plane holds `components` (one value per component, 1 or 2 bytes).
    TestPicture& plane(int samples, int rows, int bytesPerComponent, std::vector<int> components) {
        // One sample packs every component in order, each in bytesPerComponent bytes; the memcpy
        // takes the first bytes of the 16-bit value, which are its low bytes only on a
        // little-endian host.
        std::vector<uint8_t> sample(components.size() * static_cast<size_t>(bytesPerComponent));
        for (size_t c = 0; c < components.size(); ++c) {
            const uint16_t v = static_cast<uint16_t>(components[c]);
            std::memcpy(&sample[c * bytesPerComponent], &v, bytesPerComponent);  // LE host
        }
        media::testing::TestPicture::plane(samples, rows, sample);
        return *this;
    }
};

// Only the header is set here: layout, the decoder's pixel format, the BT.709 matrix, range and
// size; the planes are added afterwards through plane().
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
    // Luma is full size while Cb and Cr take the given chroma size, so the caller chooses the
    // subsampling.
    auto t = picture(format, decoderFormat);
    t.plane(kWidth, kHeight, bytes, {y}).plane(chromaWidth, chromaRows, bytes, {cb});
    t.plane(chromaWidth, chromaRows, bytes, {cr});
    return t;
}

image::Rgba centre(const image::Image& picture) {
    const image::Rect e = picture.extent();
    // Renders the single pixel two to the right of and one below the extent's origin.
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
    // The 10-bit case uses the 8-bit levels times four: 235 becomes 940 and 128 becomes 512, in
    // two-byte samples.
    cases.push_back(
        {"yuv420p10 white",
         planarYuv(PixelFormat::yuv420p10, AV_PIX_FMT_YUV420P10LE, 3, 2, 2, 940, 512, 512), white});
    {
        auto t = picture(PixelFormat::nv12, AV_PIX_FMT_NV12);
        // NV12 keeps Cb and Cr interleaved in one chroma plane, so the second plane has two
        // components per sample.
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
        // The same bytes as the RGBA case, read in BGRA order, put 255 in blue, so the colour
        // shows the component order is honoured.
        t.plane(kWidth, kHeight, 1, {255, 0, 0, 255});
        cases.push_back({"bgra blue", t, blue});
    }
    cases.push_back({"yuv422p red (BT.709)",
                     planarYuv(PixelFormat::yuv422p, AV_PIX_FMT_YUV422P, 3, 4, 1, 63, 102, 240),
                     red});
    cases.push_back({"yuv444p white",
                     planarYuv(PixelFormat::yuv444p, AV_PIX_FMT_YUV444P, 6, 4, 1, 235, 128, 128),
                     white});
    // The layout is unsupported here, so the picture is recognised only through its decoder
    // format.
    cases.push_back(
        {"yuv422p10 (ProRes) red",
         planarYuv(PixelFormat::unsupported, AV_PIX_FMT_YUV422P10LE, 3, 4, 2, 250, 409, 960), red});
    {
        auto t = picture(PixelFormat::gray, AV_PIX_FMT_GRAY8);
        t.plane(kWidth, kHeight, 1, {128});
        cases.push_back({"gray", t, grey});
    }
    {
        // Only known by the decoder's layout.
        auto t = picture(PixelFormat::unsupported, AV_PIX_FMT_P010LE);
        // P010 keeps each value in the top bits of a 16-bit word: 235 << 8 equals 940 << 6, the
        // 10-bit level used above.
        t.plane(kWidth, kHeight, 2, {235 << 8}).plane(3, 2, 2, {128 << 8, 128 << 8});
        cases.push_back({"P010 white", t, white});
    }
    {
        // Two pixels per sample: Y0 Cb Y1 Cr.
        auto t = picture(PixelFormat::unsupported, AV_PIX_FMT_YUYV422);
        // Each of the three samples covers two pixels, so the plane is 3 samples wide; its width
        // is then set back to the 6 pixels it spans.
        t.plane(3, kHeight, 1, {63, 102, 63, 240});
        t.frame.planes[0].width = kWidth;
        cases.push_back({"yuyv422 red (BT.709)", t, red});
    }
    // One converter serves every case in turn.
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

// Each case breaks one rule of an otherwise good 4:2:0 or 4:2:2 picture, and each must give no
// image.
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
        // A stride of 5 bytes cannot hold a row of 6 one-byte samples.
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
        // Two planes for a three-plane layout.
        t.frame.planeCount = 2;
        cases.push_back({"too few planes", t});
    }
    {
        auto t = good();
        // 4:2:0 chroma needs two rows for four luma rows; one is too few.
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
        // 4:2:2 chroma rows hold 3 one-byte samples, so a stride of 2 is short.
        t.frame.planes[1].stride = 2;
        cases.push_back({"4:2:2, stride shorter than a row", t});
    }
    {
        auto t = good422();
        // 4:2:2 chroma keeps all four luma rows; three are too few.
        t.frame.planes[2].height = 3;
        cases.push_back({"4:2:2, plane with too few rows", t});
    }
    {
        auto t = good422();
        t.frame.planeCount = 4;
        cases.push_back({"4:2:2, plane count of another layout", t});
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
        // AV_PIX_FMT_VAAPI frames carry a hardware surface, not planes in memory.
        t.frame.decoderFormat = AV_PIX_FMT_VAAPI;
        cases.push_back({"picture in GPU memory", t});
    }
    {
        // The decoder converts such pictures on its own thread; none reaches the main thread.
        auto t = picture(PixelFormat::unsupported, AV_PIX_FMT_RGB565LE);
        t.plane(kWidth, kHeight, 1, {0x00, 0xF8});
        cases.push_back({"bit-packed layout", t});
    }
    DecodedFrameImage images;
    for (const auto& c : cases) {
        EXPECT_FALSE(images.imageOf(c.picture.frame)) << c.name;
    }
    // A good picture still gives its recipe after the bad ones.
    EXPECT_TRUE(images.imageOf(good422().frame));
}

// --- Pictures of real decoders --------------------------------------------------------------

namespace fs = std::filesystem;

// Makes a clip with ffmpeg into the fixture folder once; parallel test processes each write
// their own temporary file and rename it into place.
std::string clip(const std::string& name, const std::string& arguments) {
    // The target name is the cache key: an existing file is used whatever arguments made it, so
    // changing a family's arguments needs a new name or an emptied folder.
    const fs::path dir = TOLVANE_MEDIA_FIXTURE_DIR;
    const fs::path target = dir / name;
    if (!fs::exists(target)) {
        fs::create_directories(dir);
        // The process id keeps concurrent writers off each other's temporary file; rename then
        // puts a whole file in place, and a second process doing the same replaces it with its
        // own.
        const fs::path temporary = dir / ("tmp-" + std::to_string(::getpid()) + "-" + name);
        const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments +
                                    " '" + temporary.string() + "'";
        // On failure the test is marked failed and an empty path is returned.
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << "cannot make " << name << ": " << command;
            return {};
        }
        fs::rename(temporary, target);
    }
    return target.string();
}

DecodedFrame firstPicture(const std::string& path) {
    // Opening gives either a decoder or something else; anything but a decoder fails the test and
    // gives an empty frame.
    auto opened = media::MediaDecoder::open({media::ItemSource::Kind::file, path}, {});
    auto* decoder = std::get_if<std::unique_ptr<media::MediaDecoder>>(&opened);
    if (decoder == nullptr) {
        ADD_FAILURE() << "cannot open " << path;
        return {};
    }
    // Audio events are passed over until the first video picture; any other event fails the test
    // with the decoder's error text.
    for (;;) {
        switch ((*decoder)->next()) {
            case media::MediaDecoder::Event::video:
                return (*decoder)->takeVideo();
            case media::MediaDecoder::Event::audio:
                break;
            default:
                ADD_FAILURE() << "no picture in " << path << ": " << (*decoder)->error();
                return {};
        }
    }
}

// Four bars of 64 x 128: red, green at half coverage, blue, white at quarter coverage.
constexpr const char* kBars =
    "color=c=red:s=64x128:d=1,format=rgba[a];color=c=lime@0.5:s=64x128:d=1,format=rgba[b];"
    "color=c=blue:s=64x128:d=1,format=rgba[c];color=c=white@0.25:s=64x128:d=1,format=rgba[d];"
    "[a][b][c][d]hstack=inputs=4";
// ProRes as this FFmpeg writes it carries no matrix (untagged pictures of this size are taken
// as BT.601); DNxHR always says BT.709.
const std::string kTo601 = "scale=out_color_matrix=bt601:out_range=tv,format=";
const std::string kTo709 = "scale=out_color_matrix=bt709:out_range=tv,format=";
constexpr const char* kTags601 =
    " -colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m -color_range tv";
constexpr const char* kTags709 =
    " -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv";

// Each family is encoded from the same four bars, 256 x 128 in all, decoded by the real decoder
// and checked three ways: the recipe points at the decoder's own planes, GL and the CPU reference
// agree within 1.2e-2, and each bar's centre shows its colour premultiplied by its coverage where
// the family keeps alpha.
TEST(DecodedFrameImage, EveryFormatFamilyShowsItsColoursAndAlphaOnGlAsOnTheReference) {
    REQUIRE_GL();
    struct Family {
        const char* name;
        const char* file;
        std::string conversion;  // the filter that makes the encoder's input
        std::string encoder;
        const char* decodedAs;  // the decoder's pixel format, to be sure the family is covered
        bool alpha;
        float tolerance;  // of the colours at the bars' centres
    };
    // decodedAs can differ from the encoder's input: the 4444 clip made from yuva444p10le decodes
    // as yuva444p12le, and HAP without alpha as rgb0.
    const std::vector<Family> families = {
        {"ProRes 422 HQ", "bars-prores422hq.mov", kTo601 + "yuv422p10le",
         std::string("-c:v prores_ks -profile:v 3") + kTags601, "yuv422p10le", false, 0.03f},
        {"ProRes 4444 with alpha", "bars-prores4444.mov", kTo601 + "yuva444p10le",
         std::string("-c:v prores_ks -profile:v 4") + kTags601, "yuva444p12le", true, 0.03f},
        {"DNxHR HQ", "bars-dnxhrhq.mov", kTo709 + "yuv422p",
         std::string("-c:v dnxhd -profile:v dnxhr_hq") + kTags709, "yuv422p", false, 0.04f},
        {"H.264 10-bit 4:2:2", "bars-h264-422-10.mov", kTo709 + "yuv422p10le",
         std::string("-c:v libx264 -crf 4") + kTags709, "yuv422p10le", false, 0.03f},
        {"H.264 4:4:4", "bars-h264-444.mov", kTo601 + "yuv444p",
         std::string("-c:v libx264 -crf 4") + kTags601, "yuv444p", false, 0.03f},
        {"HAP", "bars-hap.mov", "format=rgba", "-c:v hap", "rgb0", false, 0.03f},
        {"HAP Alpha", "bars-hapalpha.mov", "format=rgba", "-c:v hap -format hap_alpha", "rgba",
         true, 0.03f},
        {"PNG 16-bit with alpha", "bars-png16.mov", "format=rgba64be", "-c:v png", "rgba64be", true,
         0.01f},
        {"Animation with alpha", "bars-qtrle-argb.mov", "format=argb", "-c:v qtrle", "argb", true,
         0.01f},
        {"Animation 24-bit", "bars-qtrle-rgb24.mov", "format=rgb24", "-c:v qtrle", "rgb24", false,
         0.01f},
        {"Uncompressed 4:2:2 (2vuy)", "bars-2vuy.mov", kTo601 + "uyvy422",
         std::string("-c:v rawvideo") + kTags601, "uyvy422", false, 0.02f},
    };
    const image::Rgba straight[4] = {{1, 0, 0, 1}, {0, 1, 0, 0.5f}, {0, 0, 1, 1}, {1, 1, 1, 0.25f}};
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        const std::string path =
            clip(family.file, std::string("-filter_complex \"") + kBars + "," + family.conversion +
                                  "[v]\" -map \"[v]\" -frames:v 1 " + family.encoder);
        const DecodedFrame frame = firstPicture(path);
        // Comparing the decoder's format by name catches a decoder that picked another layout
        // before any colour is compared.
        ASSERT_STREQ(av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame.decoderFormat)),
                     family.decodedAs);
        DecodedFrameImage images;
        const auto picture = images.imageOf(frame);
        ASSERT_TRUE(picture);
        // The recipe reads the decoder's planes where they are.
        const auto& node = *picture->node();
        ASSERT_EQ(node.kind, image::NodeKind::video);
        // Equal data pointers for every plane show the recipe reads the decoder's buffers where
        // they are.
        for (int p = 0; p < frame.planeCount; ++p) {
            EXPECT_EQ(node.video->planes[p].data, frame.planes[p].data);
        }
        EXPECT_EQ(node.video->hasAlpha(), family.alpha);

        const image::Rect all{0, 0, 256, 128};
        const auto reference = image::cpu::renderReference(*picture, all);
        const auto gl = glf.renderer->renderToRaster(*picture, all);
        ASSERT_FALSE(gl.rgba.empty()) << glf.renderer->lastError();
        EXPECT_LE(image::testing::maxDifference(gl, reference), 1.2e-2f)
            << image::testing::describeDifference(gl, reference);
        // Bar centres lie at x 32, 96, 160 and 224 on row 64. Without alpha a is taken as 1, so
        // each bar is expected opaque; with alpha the green bar, for example, is expected as (0,
        // 0.5, 0, 0.5).
        for (int bar = 0; bar < 4; ++bar) {
            const image::Rgba& s = straight[bar];
            const float a = family.alpha ? s.a : 1;
            EXPECT_TRUE(image::testing::rgbaNear(reference.at(32 + 64 * bar, 64),
                                                 {s.r * a, s.g * a, s.b * a, a}, family.tolerance))
                << "bar " << bar;
        }
    }
}

// A lossless 10-bit clip of one BT.2020 red at the reference white, tagged PQ or HLG.
TEST(DecodedFrameImage, PqAndHlgClipsShowTheirRedInTheWorkingSpace) {
    using namespace image::testing;
    struct Case {
        const char* name;
        const char* transfer;
        std::array<double, 3> signal;
    } cases[] = {
        {"PQ",
         "smpte2084",
         {pqSignal(kRedAtReferenceWhite[0]), pqSignal(kRedAtReferenceWhite[1]),
          pqSignal(kRedAtReferenceWhite[2])}},
        {"HLG", "arib-std-b67", hlgSignal(kRedAtReferenceWhite)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // bt2020Codes turns the transfer signal into one code per plane; each plane of the raw 16
        // x 16 yuv444p10le file is filled with its plane's code.
        const auto codes = bt2020Codes(c.signal);
        const fs::path raw =
            fs::path(TOLVANE_MEDIA_FIXTURE_DIR) /
            ("red-" + std::string(c.name) + "-" + std::to_string(::getpid()) + ".yuv");
        fs::create_directories(raw.parent_path());
        {
            std::ofstream out(raw, std::ios::binary);
            for (int plane = 0; plane < 3; ++plane) {
                for (int i = 0; i < 16 * 16; ++i) {
                    const auto word = static_cast<uint16_t>(codes[plane]);
                    // Each code is written as two bytes, low byte first, as the yuv444p10le input
                    // reads them.
                    out.put(static_cast<char>(word & 0xff)).put(static_cast<char>(word >> 8));
                }
            }
        }
        // FFV1 is lossless, so the decoded codes are those written; the tags give BT.2020
        // non-constant luminance, limited range and the case's transfer.
        const std::string path =
            clip(std::string("red-") + c.name + ".mkv",
                 "-f rawvideo -pix_fmt yuv444p10le -s 16x16 -r 30 -i '" + raw.string() +
                     "' -c:v ffv1 -colorspace bt2020nc -color_primaries bt2020 -color_range tv "
                     "-color_trc " +
                     c.transfer);
        // The raw input goes once the clip exists; when the clip is already cached it is written
        // and removed unused.
        fs::remove(raw);
        const DecodedFrame frame = firstPicture(path);
        DecodedFrameImage images;
        const auto picture = images.imageOf(frame);
        ASSERT_TRUE(picture);
        // The pixel at (8, 8) of the one-colour picture is compared with the expected red in the
        // working space within 0.01.
        const image::Rgba shown = image::cpu::renderReference(*picture, {8, 8, 1, 1}).at(0, 0);
        EXPECT_TRUE(rgbaNear(
            shown, {kRedInWorkingSpace[0], kRedInWorkingSpace[1], kRedInWorkingSpace[2], 1},
            0.01f));
    }
}

// The recipe holds the decoder's buffers: it outlives the frame, the item and the player.
TEST(DecodedFrameImage, RecipesOutliveThePlayerThatDecodedThem) {
    // The player, item, output and converter live only in the inner block; the picture and the
    // luma pointer taken there are checked after all of them are destroyed.
    REQUIRE_GL();
    base::FakeClock clock(0);
    std::optional<image::Image> picture;
    const uint8_t* luma = nullptr;
    image::FloatRaster before;
    {
        // A fake clock starting at 0 is set by hand, so refresh n sees host time n / 60.
        media::QueuePlayer player({&clock, true, nullptr, {}});
        auto item = media::PlayerItem::file(media::testing::counterClip1s());
        auto output = std::make_shared<media::VideoOutput>();
        item->addOutput(output);
        player.insert(item, nullptr);
        player.setRate(1);
        DecodedFrameImage images;
        // Up to one second of refreshes at 60 per second, stopping at the first new frame.
        for (int refresh = 0; refresh < 60 && !picture; ++refresh) {
            const double host = refresh / 60.0;
            clock.set(host);
            player.update(host);
            const double t = output->itemTimeForHostTime(host);
            if (output->hasNewFrameForItemTime(t)) {
                const auto frame = output->copyFrameForItemTime(t);
                ASSERT_TRUE(frame);
                luma = frame->planes[0].data;
                picture = images.imageOf(*frame);
            }
        }
        ASSERT_TRUE(picture);
        // Rendered while the player still lives, as the baseline for the renders after it is gone.
        before = image::cpu::renderReference(*picture, picture->extent());
    }
    ASSERT_EQ(picture->node()->kind, image::NodeKind::video);
    EXPECT_EQ(picture->node()->video->planes[0].data, luma);
    // Read from the planes the gone decoder made.
    const image::Rect all = picture->extent();
    const auto reference = image::cpu::renderReference(*picture, all);
    // An exact match: the planes read after the player is gone still hold the same samples.
    EXPECT_EQ(image::testing::maxDifference(reference, before), 0);
    const auto gl = glf.renderer->renderToRaster(*picture, all);
    EXPECT_LE(image::testing::maxDifference(gl, reference), 1e-2f);
}

}  // namespace
