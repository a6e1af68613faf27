#include "HdrSignals.h"
#include "ImageTestSupport.h"

#include <cmath>

using namespace tolvane::image;
using namespace tolvane::image::testing;

namespace {

// Component code values of one side of a picture: Y'CbCr or R'G'B', then alpha (-1: none).
using Codes = std::array<int, 4>;

// A 4 x 2 picture of the given layout whose left half holds `left` and right half `right`
// (chroma planes are subsampled at most by 2, so every chroma sample lies within one half).
// Channels that no component reads are filled with 0.
std::shared_ptr<VideoFrame> halves(const VideoFrame& layout, Codes left, Codes right) {
    return makeVideoFrame(layout, [&](int plane, int x, int, int channel) {
        const int pixelX = x * layout.width / layout.planeWidthFor(plane);
        const Codes& side = pixelX < layout.width / 2 ? left : right;
        for (int c = 0; c < 4; ++c) {
            if (layout.components[c].plane == plane && layout.components[c].channel == channel) {
                return side[c] << layout.shift;
            }
        }
        return 0;
    });
}

VideoFrame with(VideoFrame f, YuvMatrix matrix, YuvRange range) {
    f.matrix = matrix;
    f.range = range;
    return f;
}

TEST(VideoSource, EveryLayoutGivesItsColoursOnGlAsOnTheReference) {
    REQUIRE_GL();
    const auto p010 = [] {
        auto f = yuvLayout(4, 2, 1, 1, 10, true);
        f.shift = 6;
        return f;
    }();
    const auto gray = [] {
        auto f = yuvLayout(4, 2, 0, 0, 8);
        f.components[1] = f.components[2] = {};
        f.planeCount = 1;
        return f;
    }();
    const auto planarRgb = [] {  // G, B, R planes, 10 bits
        auto f = yuvLayout(4, 2, 0, 0, 10);
        f.model = VideoColourModel::rgb;
        f.components = {VideoComponent{2, 0}, VideoComponent{0, 0}, VideoComponent{1, 0}, {}};
        return f;
    }();
    const auto rgb48be = [] {
        auto f = packedRgbLayout(4, 2, 3, 2, {0, 1, 2}, -1);
        f.bigEndian = true;
        return f;
    }();
    struct Row {
        const char* what;
        VideoFrame layout;
        Codes left, right;
        Rgba wantLeft, wantRight;
    } rows[] = {
        {"4:2:0 709 limited white/black",
         with(yuvLayout(4, 2, 1, 1, 8), YuvMatrix::bt709, YuvRange::limited),
         {235, 128, 128},
         {16, 128, 128},
         {1, 1, 1, 1},
         {0, 0, 0, 1}},
        // BT.709 limited red: Y 63, Cb 102, Cr 240.
        {"NV12 709 limited red",
         with(yuvLayout(4, 2, 1, 1, 8, true), YuvMatrix::bt709, YuvRange::limited),
         {63, 102, 240},
         {16, 128, 128},
         {1, 0, 0, 1},
         {0, 0, 0, 1}},
        // BT.601 full range blue: Y 29, Cb 255, Cr 107.
        {"4:2:0 601 full blue",
         with(yuvLayout(4, 2, 1, 1, 8), YuvMatrix::bt601, YuvRange::full),
         {29, 255, 107},
         {255, 128, 128},
         {0, 0, 1, 1},
         {1, 1, 1, 1}},
        {"4:2:0 2020 10-bit limited grey/white",
         with(yuvLayout(4, 2, 1, 1, 10), YuvMatrix::bt2020, YuvRange::limited),
         {502, 512, 512},
         {940, 512, 512},
         {0.5f, 0.5f, 0.5f, 1},
         {1, 1, 1, 1}},
        // BT.709 10-bit limited red: Y 250, Cb 409, Cr 960.
        {"4:2:2 10-bit (ProRes, H.264 High 4:2:2) red/black",
         with(yuvLayout(4, 2, 1, 0, 10), YuvMatrix::bt709, YuvRange::limited),
         {250, 409, 960},
         {64, 512, 512},
         {1, 0, 0, 1},
         {0, 0, 0, 1}},
        {"4:2:2 8-bit (DNxHR HQ) red/white",
         with(yuvLayout(4, 2, 1, 0, 8), YuvMatrix::bt709, YuvRange::limited),
         {63, 102, 240},
         {235, 128, 128},
         {1, 0, 0, 1},
         {1, 1, 1, 1}},
        {"4:4:4 8-bit red/blue",
         with(yuvLayout(4, 2, 0, 0, 8), YuvMatrix::bt709, YuvRange::limited),
         {63, 102, 240},
         {32, 240, 118},
         {1, 0, 0, 1},
         {0, 0, 1, 1}},
        // 12-bit limited red: Y 1001, Cb 1637, Cr 3840; alpha straight, premultiplied on read.
        {"4:4:4 12-bit with alpha (ProRes 4444) half-covered red/clear",
         with(yuvLayout(4, 2, 0, 0, 12, false, true), YuvMatrix::bt709, YuvRange::limited),
         {1001, 1637, 3840, 2048},
         {3760, 2048, 2048, 0},
         {0.5f, 0, 0, 0.5f},
         {0, 0, 0, 0}},
        {"P010 white/black",
         with(p010, YuvMatrix::bt709, YuvRange::limited),
         {940, 512, 512},
         {64, 512, 512},
         {1, 1, 1, 1},
         {0, 0, 0, 1}},
        {"grey, limited", gray, {126}, {235}, {0.5f, 0.5f, 0.5f, 1}, {1, 1, 1, 1}},
        // The fourth byte of RGB0 (HAP) is not alpha, whatever it holds.
        {"RGB0 orange/blue",
         packedRgbLayout(4, 2, 4, 1, {0, 1, 2}, -1),
         {255, 128, 0},
         {0, 0, 255},
         {1, 128 / 255.0f, 0, 1},
         {0, 0, 1, 1}},
        {"BGRA (HAP alpha, PNG) half-covered green/opaque red",
         packedRgbLayout(4, 2, 4, 1, {2, 1, 0}, 3),
         {0, 255, 0, 128},
         {255, 0, 0, 255},
         {0, 128 / 255.0f, 0, 128 / 255.0f},
         {1, 0, 0, 1}},
        {"ARGB (Animation) quarter-covered white/clear",
         packedRgbLayout(4, 2, 4, 1, {1, 2, 3}, 0),
         {255, 255, 255, 64},
         {255, 0, 0, 0},
         {64 / 255.0f, 64 / 255.0f, 64 / 255.0f, 64 / 255.0f},
         {0, 0, 0, 0}},
        {"RGB24 (Animation) cyan/black",
         packedRgbLayout(4, 2, 3, 1, {0, 1, 2}, -1),
         {0, 255, 255},
         {0, 0, 0},
         {0, 1, 1, 1},
         {0, 0, 0, 1}},
        {"RGB48 big-endian (16-bit PNG) dark red/white",
         rgb48be,
         {32768, 0, 257},
         {65535, 65535, 65535},
         {32768 / 65535.0f, 0, 257 / 65535.0f, 1},
         {1, 1, 1, 1}},
        {"planar GBR 10-bit magenta/grey",
         planarRgb,
         {1023, 0, 1023},
         {512, 512, 512},
         {1, 0, 1, 1},
         {512 / 1023.0f, 512 / 1023.0f, 512 / 1023.0f, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Image img = Image::fromVideoFrame(halves(r.layout, r.left, r.right));
        ASSERT_FALSE(img.isEmpty());
        FloatRaster ref = cpu::renderReference(img, {0, 0, 4, 2});
        FloatRaster gl = glf.renderer->renderToRaster(img, {0, 0, 4, 2});
        ASSERT_FALSE(gl.rgba.empty()) << glf.renderer->lastError();
        // Outer columns sit wholly inside one chroma sample.
        EXPECT_TRUE(rgbaNear(ref.at(0, 0), r.wantLeft, 0.01f));
        EXPECT_TRUE(rgbaNear(ref.at(3, 1), r.wantRight, 0.01f));
        // Chroma is interpolated with the rasteriser's 8-bit filter weights and then scaled by
        // matrix coefficients near 2, hence a looser bound than for RGB sources.
        EXPECT_LE(maxDifference(gl, ref), 1e-2f) << describeDifference(gl, ref);
        // Read off the pixel grid too (filtered rather than fetched).
        const Image moved = img.transformed(AffineTransform::translation(0.3, 0.2));
        FloatRaster refMoved = cpu::renderReference(moved, {0, 0, 5, 3});
        FloatRaster glMoved = glf.renderer->renderToRaster(moved, {0, 0, 5, 3});
        EXPECT_LE(maxDifference(glMoved, refMoved), 1.5e-2f)
            << describeDifference(glMoved, refMoved);
    }
}

// Rows that are not a whole number of samples apart, and rows stored bottom up.
TEST(VideoSource, OddAndNegativeStrides) {
    REQUIRE_GL();
    auto frame = makeVideoFrame(packedRgbLayout(3, 2, 3, 1, {0, 1, 2}, -1),
                                [](int, int x, int row, int c) { return 40 * (x + 3 * row) + c; });
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(2 * 10, 0xEE);
    const auto* source = frame->planes[0].data;
    for (int row = 0; row < 2; ++row) {
        std::memcpy(bytes->data() + row * 10, source + row * 9, 9);
    }
    auto padded = std::make_shared<VideoFrame>(*frame);
    padded->planes[0].data = bytes->data();
    padded->planes[0].stride = 10;
    padded->storage = bytes;
    auto flipped = std::make_shared<VideoFrame>(*padded);
    auto reversed = std::make_shared<std::vector<std::uint8_t>>(*bytes);
    std::memcpy(reversed->data(), bytes->data() + 10, 10);
    std::memcpy(reversed->data() + 10, bytes->data(), 10);
    flipped->planes[0].data = reversed->data() + 10;
    flipped->planes[0].stride = -10;
    flipped->storage = reversed;
    const FloatRaster want = cpu::renderReference(Image::fromVideoFrame(frame), {0, 0, 3, 2});
    for (const auto& f : {padded, flipped}) {
        Image img = Image::fromVideoFrame(f);
        EXPECT_LE(maxDifference(cpu::renderReference(img, {0, 0, 3, 2}), want), 0);
        EXPECT_LE(maxDifference(glf.renderer->renderToRaster(img, {0, 0, 3, 2}), want), 1e-3f);
    }
}

// The working space keeps a red beyond sRGB; an 8-bit output clips it.
TEST(VideoSource, PqAndHlgRedAtReferenceWhite) {
    REQUIRE_GL();
    const auto& nits = kRedAtReferenceWhite;
    const Rgba want{kRedInWorkingSpace[0], kRedInWorkingSpace[1], kRedInWorkingSpace[2], 1};
    struct Case {
        const char* what;
        VideoTransfer transfer;
        std::array<double, 3> signal;
    } cases[] = {
        {"PQ", VideoTransfer::pq, {pqSignal(nits[0]), pqSignal(nits[1]), pqSignal(nits[2])}},
        {"HLG", VideoTransfer::hlg, hlgSignal(nits)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto layout = with(yuvLayout(4, 2, 1, 1, 10), YuvMatrix::bt2020, YuvRange::limited);
        layout.transfer = c.transfer;
        const auto c10 = bt2020Codes(c.signal);
        const Codes codes{c10[0], c10[1], c10[2], -1};
        Image img = Image::fromVideoFrame(halves(layout, codes, codes));
        FloatRaster ref = cpu::renderReference(img, {0, 0, 4, 2});
        // 10-bit codes of a steep curve: a code step moves the light by about 0.5 %.
        EXPECT_TRUE(rgbaNear(ref.at(1, 1), want, 0.01f));
        FloatRaster gl = glf.renderer->renderToRaster(img, {0, 0, 4, 2});
        EXPECT_LE(maxDifference(gl, ref), 1e-2f) << describeDifference(gl, ref);

        // A standard-range output.
        GLuint texture = 0, framebuffer = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        ASSERT_TRUE(glf.renderer->render(img, {0, 0, 4, 2}, framebuffer));
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        std::uint8_t shown[4 * 8] = {};
        glReadPixels(0, 0, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, shown);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
        EXPECT_TRUE(
            rgbaNear({shown[4] / 255.0f, shown[5] / 255.0f, shown[6] / 255.0f, shown[7] / 255.0f},
                     {1, want.g, want.b, 1}, 0.012f));
    }
}

}  // namespace

// Chroma is read where the stream says its samples sit, also when the picture's width or height
// is odd. One chroma sample (column 1, row 1 or the last) carries red; the red a pixel shows is
// the share of that sample at the pixel's place, interpolated linearly from the samples around
// it and clamped at the edges.
TEST(VideoSource, ChromaIsReadWhereItsSamplesSit) {
    REQUIRE_GL();
    struct Case {
        const char* what;
        int width, height, shiftX, shiftY;
        float sitingX, sitingY;
    } cases[] = {
        {"4:2:2 on the first luma sample", 6, 1, 1, 0, 0.0f, 0.5f},
        {"4:2:2 centred", 6, 1, 1, 0, 0.5f, 0.5f},
        {"4:2:2 odd width", 5, 1, 1, 0, 0.0f, 0.5f},
        {"4:2:0 as MPEG-2 places it", 6, 4, 1, 1, 0.0f, 0.5f},
        {"4:2:0 top left", 6, 4, 1, 1, 0.0f, 0.0f},
        {"4:2:0 odd height", 4, 5, 1, 1, 0.5f, 0.5f},
        {"4:1:1 on the first luma sample", 8, 1, 2, 0, 0.0f, 0.5f},
    };
    constexpr int kGrey = 128, kRed = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto layout = with(yuvLayout(c.width, c.height, c.shiftX, c.shiftY, 8), YuvMatrix::bt709,
                           YuvRange::full);
        layout.chromaSitingX = c.sitingX;
        layout.chromaSitingY = c.sitingY;
        const int cw = layout.planeWidthFor(1), ch = layout.planeHeightFor(1);
        const int redX = 1, redY = std::min(1, ch - 1);
        auto frame = makeVideoFrame(layout, [&](int plane, int x, int row, int) {
            return plane == 2 && x == redX && row == redY ? kGrey + kRed : kGrey;
        });
        // The share of chroma sample `at` (of `count`) at luma sample `luma` along one axis.
        const auto share = [](int luma, int shift, float siting, int at, int count) {
            const double span = 1 << shift;
            const double pos = std::clamp((luma - siting * (span - 1)) / span, 0.0, count - 1.0);
            const double below = std::floor(pos);
            const double t = pos - below;
            return (below == at ? 1 - t : 0) + (below + 1 == at ? t : 0);
        };
        const YuvConversion k = yuvConversion(YuvMatrix::bt709, YuvRange::full, 8);
        Image img = Image::fromVideoFrame(frame);
        const Rect region{0, 0, static_cast<double>(c.width), static_cast<double>(c.height)};
        const FloatRaster ref = cpu::renderReference(img, region);
        const FloatRaster gl = glf.renderer->renderToRaster(img, region);
        for (int row = 0; row < c.height; ++row) {
            for (int x = 0; x < c.width; ++x) {
                const double w = share(x, c.shiftX, c.sitingX, redX, cw) *
                                 share(row, c.shiftY, c.sitingY, redY, ch);
                const float red =
                    static_cast<float>(k.m[0][0] * (kGrey / 255.0 - k.yOffset) +
                                       k.m[0][2] * ((kGrey + kRed * w) / 255.0 - k.cOffset));
                const int rasterRow = c.height - 1 - row;  // rasters count rows from the bottom
                EXPECT_NEAR(ref.at(x, rasterRow).r, red, 1e-3) << "pixel " << x << ", " << row;
                EXPECT_NEAR(gl.at(x, rasterRow).r, red, 4e-3) << "pixel " << x << ", " << row;
            }
        }
    }
}

// Separate Cb and Cr planes (what software decoders hand over) cost no more to draw than one
// plane of both: the same textures and the same pixels as the semi-planar layout of the same
// samples, on the pixel grid and off it.
TEST(VideoSource, SeparateChromaPlanesDrawLikeOneInterleavedPlane) {
    REQUIRE_GL();
    struct Case {
        const char* what;
        int shiftX, shiftY, depth;
        bool alpha, bigEndian;
    } cases[] = {
        {"4:2:0 8-bit (H.264)", 1, 1, 8, false, false},
        {"4:2:2 10-bit", 1, 0, 10, false, false},
        {"4:2:0 16-bit words big-endian", 1, 1, 10, false, true},
        {"4:4:4 12-bit with alpha", 0, 0, 12, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every component varies across and down, each in its own way, so a swapped or
        // misplaced chroma channel shows.
        const auto frameOf = [&](bool semiPlanar) {
            VideoFrame layout =
                with(yuvLayout(6, 4, c.shiftX, c.shiftY, c.depth, semiPlanar, c.alpha),
                     YuvMatrix::bt709, YuvRange::limited);
            layout.bigEndian = c.bigEndian;
            const int top = (1 << c.depth) - 1;
            return makeVideoFrame(layout, [&](int plane, int x, int row, int channel) {
                for (int k = 0; k < 4; ++k) {
                    if (layout.components[k].plane == plane &&
                        layout.components[k].channel == channel) {
                        return (top / 7) * (1 + (x * (k + 2) + row * (3 - k) + k) % 6);
                    }
                }
                return 0;
            });
        };
        const Image planar = Image::fromVideoFrame(frameOf(false));
        const Image interleaved = Image::fromVideoFrame(frameOf(true));
        const AffineTransform off = AffineTransform::translation(0.3, 0.2);
        gl::GlRenderer planarRenderer, interleavedRenderer;
        for (const bool moved : {false, true}) {
            const Rect region{0, 0, 7, 5};
            const FloatRaster want = interleavedRenderer.renderToRaster(
                moved ? interleaved.transformed(off) : interleaved, region);
            const FloatRaster got =
                planarRenderer.renderToRaster(moved ? planar.transformed(off) : planar, region);
            ASSERT_FALSE(got.rgba.empty()) << planarRenderer.lastError();
            EXPECT_LE(maxDifference(got, want), 0.0f) << describeDifference(got, want);
        }
        EXPECT_EQ(planarRenderer.textureAllocations(), interleavedRenderer.textureAllocations());
    }
}

// A picture wider than the GPU's largest texture cannot be drawn there: the render says so (the
// window then draws without the GPU) instead of succeeding with nothing shown.
TEST(VideoSource, PicturesBeyondTheLargestTextureFailTheRender) {
    REQUIRE_GL();
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    ASSERT_GT(largest, 0);
    for (const int width : {largest, largest + 2}) {
        SCOPED_TRACE(width);
        auto frame = makeVideoFrame(yuvLayout(width, 2, 1, 1, 8), [](int plane, int, int, int) {
            return plane == 0 ? 200 : 128;
        });
        Image img = Image::fromVideoFrame(frame);
        const FloatRaster gl = glf.renderer->renderToRaster(img, {0, 0, 4, 2});
        const bool fits = width <= largest;
        EXPECT_EQ(glf.renderer->lastError().empty(), fits) << glf.renderer->lastError();
        if (fits) {
            EXPECT_GT(gl.at(1, 1).r, 0.7f);
        }
    }
}
