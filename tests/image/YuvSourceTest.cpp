/*
 * Checks that 4:2:0 Y'CbCr frames in 8-bit planar, NV12 and 10-bit planar layouts give the
 * expected colours under the BT.601, BT.709 and BT.2020 matrices and both ranges. A local helper
 * builds a 4 x 2 frame whose left and right 2 x 2 blocks each hold one code triple. The test wraps
 * that frame as an Image, renders it with the CPU reference and with GL, checks one outer pixel
 * per side against the wanted colour, then bounds the GL result by the reference.
 */
#include "ImageTestSupport.h"

using namespace tolvane::image;
using namespace tolvane::image::testing;

namespace {

// A 4 x 2 frame with one colour per 2 x 2 block (so chroma is uniform per block).
std::shared_ptr<YuvFrame> frame(YuvLayout layout, YuvMatrix matrix, YuvRange range,
                                const std::array<int, 3>& left, const std::array<int, 3>& right) {
    auto f = std::make_shared<YuvFrame>();
    f->width = 4;
    f->height = 2;
    f->layout = layout;
    f->matrix = matrix;
    f->range = range;
    // Only the 10-bit planar layout stores 16-bit words; `s` is the byte size of one sample, and
    // every plane size scales with it.
    const bool ten = layout == YuvLayout::planar420_10;
    const std::size_t s = ten ? 2 : 1;
    auto put = [&](YuvPlane& p, std::size_t index, int v) {
        if (ten) {
            std::uint16_t w = static_cast<std::uint16_t>(v);
            // memcpy writes the word in host byte order without assuming the byte vector is 2-byte
            // aligned.
            std::memcpy(&p.bytes[index * 2], &w, 2);
        } else {
            p.bytes[index] = static_cast<std::uint8_t>(v);
        }
    };
    // Luma is 4 x 2 samples: columns 0 and 1 take left[0], columns 2 and 3 take right[0].
    YuvPlane y{4 * s, std::vector<std::uint8_t>(8 * s)};
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 4; ++x)
            put(y, row * 4 + x, x < 2 ? left[0] : right[0]);
    f->planes.push_back(y);
    if (layout == YuvLayout::nv12) {
        // NV12's one chroma row holds two samples of interleaved Cb, Cr, so 4 bytes; only 8-bit
        // layouts reach this branch.
        YuvPlane uv{4, std::vector<std::uint8_t>(4)};
        uv.bytes = {static_cast<std::uint8_t>(left[1]), static_cast<std::uint8_t>(left[2]),
                    static_cast<std::uint8_t>(right[1]), static_cast<std::uint8_t>(right[2])};
        f->planes.push_back(uv);
    } else {
        // 4:2:0 halves both axes, so each chroma plane is 2 x 1 samples: index 0 covers the left
        // block and index 1 the right.
        YuvPlane u{2 * s, std::vector<std::uint8_t>(2 * s)},
            v{2 * s, std::vector<std::uint8_t>(2 * s)};
        put(u, 0, left[1]), put(u, 1, right[1]);
        put(v, 0, left[2]), put(v, 1, right[2]);
        f->planes.push_back(u);
        f->planes.push_back(v);
    }
    return f;
}

}  // namespace

TEST(YuvSource, MatricesAndRanges) {
    REQUIRE_GL();
    struct Row {
        const char* what;
        YuvLayout layout;
        YuvMatrix matrix;
        YuvRange range;
        std::array<int, 3> left, right;
        Rgba wantLeft, wantRight;
    } rows[] = {
        {"709 limited white/black",
         YuvLayout::planar420_8,
         YuvMatrix::bt709,
         YuvRange::limited,
         {235, 128, 128},
         {16, 128, 128},
         {1, 1, 1, 1},
         {0, 0, 0, 1}},
        // BT.709 limited red: Y 63, Cb 102, Cr 240.
        {"709 limited red",
         YuvLayout::nv12,
         YuvMatrix::bt709,
         YuvRange::limited,
         {63, 102, 240},
         {16, 128, 128},
         {1, 0, 0, 1},
         {0, 0, 0, 1}},
        // BT.601 full range blue: Y 29, Cb 255, Cr 107.
        {"601 full blue",
         YuvLayout::planar420_8,
         YuvMatrix::bt601,
         YuvRange::full,
         {29, 255, 107},
         {255, 128, 128},
         {0, 0, 1, 1},
         {1, 1, 1, 1}},
        {"2020 10-bit limited grey/white",
         YuvLayout::planar420_10,
         YuvMatrix::bt2020,
         YuvRange::limited,
         {502, 512, 512},
         {940, 512, 512},
         {0.5f, 0.5f, 0.5f, 1},
         {1, 1, 1, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Image img = Image::fromYuv(frame(r.layout, r.matrix, r.range, r.left, r.right));
        ASSERT_FALSE(img.isEmpty());
        FloatRaster ref = cpu::renderReference(img, {0, 0, 4, 2});
        FloatRaster gl = glf.renderer->renderToRaster(img, {0, 0, 4, 2});
        // Outer columns sit wholly inside one chroma sample.
        EXPECT_TRUE(rgbaNear(ref.at(0, 0), r.wantLeft, 0.01f));
        EXPECT_TRUE(rgbaNear(ref.at(3, 1), r.wantRight, 0.01f));
        // Chroma is interpolated with the rasteriser's 8-bit filter weights and then scaled by
        // matrix coefficients near 2, hence a looser bound than for RGB sources.
        EXPECT_LE(maxDifference(gl, ref), 1e-2f) << describeDifference(gl, ref);
    }
}
