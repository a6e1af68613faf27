#include "ImageTestSupport.h"
#include "image/ChromaKey.h"
#include "image/ColorMath.h"

using namespace tolvane::image;
using namespace tolvane::image::testing;

namespace {

constexpr Rect kRegion{0, 0, 8, 6};

// The colours the node would have given, worked out on the rendered input.
FloatRaster applied(const Image& input, Rgba (*kernel)(const Rgba&)) {
    FloatRaster out = cpu::renderReference(input, kRegion);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            out.set(x, y, kernel(out.at(x, y)));
        }
    }
    return out;
}

Rgba identityCurve(const Rgba& c) {
    return color::finalColor(c, {});
}

Rgba linearRoundTrip(const Rgba& c) {
    auto u = color::unpremultiplied(c);
    for (float& v : u) {
        v = color::srgbToLinear(color::linearToSrgb(v));
    }
    return color::premultiplied(u, c.a);
}

std::shared_ptr<const ColorCube> negativeCube() {
    auto cube = std::make_shared<ColorCube>();
    cube->dimension = 2;
    cube->entries.assign(2 * 2 * 2 * 4, 1.0f);
    cube->entries[0] = -1;
    return cube;
}

}  // namespace

// An identity curve adds a node only where it changes something: where colour may be negative.
TEST(RecipeSimplification, AnIdentityCurveIsLeftOutOnlyWhereNoColourIsNegative) {
    const Image pixels = fixtureImage();
    struct Row {
        const char* what;
        Image input;
        bool leftOut;
    } rows[] = {
        {"pixels", pixels, true},
        {"placed and blended",
         pixels.transformed(AffineTransform::scale(1.5, 1.2))
             .composited(CompositeOp::sourceIn, Image::constantColor({0, 0, 0, 0.9f}))
             .blended(BlendMode::multiply, Image::constantColor({0.2f, 0.3f, 0.4f, 1})),
         true},
        {"in linear light", pixels.toLinearSrgb().channelGains(1.2f, 1, 0.7f).fromLinearSrgb(),
         true},
        {"blurred", pixels.gaussianBlurred(1.5), true},
        {"after another curve", pixels.colorControls(1.5, -0.3, 1.4).finalColor({}), true},
        {"colour controls", pixels.colorControls(1.5, -0.3, 1.4), false},
        {"vibrance", pixels.vibrance(1), false},
        {"difference blend", pixels.blended(BlendMode::difference, pixels.vibrance(1)), false},
        {"negative constant", Image::constantColor({-0.5f, 0, 0, 1}), false},
        {"colour without alpha", Image::constantColor({0.5f, 0, 0, 0}), false},
        {"chroma key", applyingChromaKey(pixels, ChromaKeyColor::green), true},
        {"chroma key on extended colour",
         applyingChromaKey(pixels.colorControls(1.5, -0.3, 1.4), ChromaKeyColor::blue), true},
        {"unchecked colour cube", pixels.colorCube(negativeCube()), false},
        {"negative gain", pixels.channelGains(-1, 1, 1), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Image curved = r.input.finalColor({});
        EXPECT_EQ(curved.node() == r.input.node(), r.leftOut);
        const FloatRaster expected = applied(r.input, identityCurve);
        const FloatRaster got = cpu::renderReference(curved, kRegion);
        EXPECT_LE(maxDifference(got, expected), 1e-6f) << describeDifference(got, expected);
    }
    FinalColorParameters lifted;
    lifted.curveAdd = {0.1f, 0, 0};
    EXPECT_NE(pixels.finalColor(lifted).node(), pixels.node()) << "only the identity goes";
}

TEST(RecipeSimplification, ALinearRoundTripCancels) {
    const Image pixels = fixtureImage();
    const Image vivid = pixels.toLinearSrgb().vibrance(1.5);  // beyond 0...1 in places
    const Image there = vivid.fromLinearSrgb().toLinearSrgb();
    EXPECT_EQ(there.node(), vivid.node());
    EXPECT_EQ(pixels.toLinearSrgb().fromLinearSrgb().node(), pixels.node());
    const FloatRaster expected = applied(vivid, linearRoundTrip);
    const FloatRaster got = cpu::renderReference(there, kRegion);
    EXPECT_LE(maxDifference(got, expected), 1e-5f) << describeDifference(got, expected);
    // One direction alone stays.
    EXPECT_EQ(pixels.toLinearSrgb().node()->kind, NodeKind::toLinear);
    EXPECT_EQ(pixels.toLinearSrgb().toLinearSrgb().node()->inputs[0]->kind, NodeKind::toLinear);
}
