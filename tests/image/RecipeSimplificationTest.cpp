/*
 * Checks that building an image recipe simplifies its node graph: an identity final curve is
 * dropped, a linear round trip cancels, a fade by a constant moves above the colour steps, and a
 * blend is left out where an opaque foreground covers it. Each test checks node identity, kind or
 * flags against what it expects. It then renders the result with cpu::renderReference over kRegion
 * and compares that with colours worked out pixel by pixel from the rendered input. So each
 * simplification must give the same picture as doing the work in full.
 */
#include <functional>
#include <vector>

#include "ImageTestSupport.h"
#include "image/ChromaKey.h"
#include "image/ColorMath.h"

using namespace tolvane::image;
using namespace tolvane::image::testing;

namespace {

// Every render and expected raster here covers this 8 by 6 area at the origin, so got and expected
// line up pixel for pixel.
constexpr Rect kRegion{0, 0, 8, 6};

// The colours the node would have given, worked out on the rendered input.
FloatRaster applied(const Image& input, Rgba (*kernel)(const Rgba&)) {
    // Renders the input first and only then applies the kernel, so the expected colours come from
    // the unsimplified input and not from whatever graph the recipe built.
    FloatRaster out = cpu::renderReference(input, kRegion);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            out.set(x, y, kernel(out.at(x, y)));
        }
    }
    return out;
}

Rgba identityCurve(const Rgba& c) {
    // Default parameters make the curve an identity; applied on the CPU, it gives what a kept
    // curve node would, so a curve left out must match it.
    return color::finalColor(c, {});
}

Rgba linearRoundTrip(const Rgba& c) {
    // Each unpremultiplied value is encoded and then decoded again, and the result is
    // premultiplied by the original alpha, so alpha itself goes through no curve.
    auto u = color::unpremultiplied(c);
    for (float& v : u) {
        v = color::srgbToLinear(color::linearToSrgb(v));
    }
    return color::premultiplied(u, c.a);
}

std::shared_ptr<const ColorCube> negativeCube() {
    // The cube has 2 × 2 × 2 entries of 4 floats, 32 in all, every one 1 except the first, which
    // is -1; so the cube can produce negative colour and the curve after it must stay.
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
    // leftOut says whether finalColor({}) should hand back the input's own node instead of adding
    // one.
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
        // Equal nodes mean the curve added nothing to the graph.
        EXPECT_EQ(curved.node() == r.input.node(), r.leftOut);
        const FloatRaster expected = applied(r.input, identityCurve);
        const FloatRaster got = cpu::renderReference(curved, kRegion);
        // Whether or not the curve was left out, the picture must match the identity curve applied
        // to every pixel.
        EXPECT_LE(maxDifference(got, expected), 1e-6f) << describeDifference(got, expected);
    }
    FinalColorParameters lifted;
    lifted.curveAdd = {0.1f, 0, 0};
    // A curveAdd of 0.1 on red is no identity, so even plain pixels get a new node.
    EXPECT_NE(pixels.finalColor(lifted).node(), pixels.node()) << "only the identity goes";
}

TEST(RecipeSimplification, ALinearRoundTripCancels) {
    const Image pixels = fixtureImage();
    // Vibrance 1.5 in linear light gives values outside 0 to 1, so the cancelling must hold there
    // too and not only for in-range colour.
    const Image vivid = pixels.toLinearSrgb().vibrance(1.5);  // beyond 0...1 in places
    const Image there = vivid.fromLinearSrgb().toLinearSrgb();
    EXPECT_EQ(there.node(), vivid.node());
    EXPECT_EQ(pixels.toLinearSrgb().fromLinearSrgb().node(), pixels.node());
    // The cancelled graph skips both conversions, so it must match an explicit round trip within
    // 1e-5; this shows the two curves undo each other over these values.
    const FloatRaster expected = applied(vivid, linearRoundTrip);
    const FloatRaster got = cpu::renderReference(there, kRegion);
    EXPECT_LE(maxDifference(got, expected), 1e-5f) << describeDifference(got, expected);
    // One direction alone stays.
    EXPECT_EQ(pixels.toLinearSrgb().node()->kind, NodeKind::toLinear);
    // Two conversions in the same direction do not cancel: the outer node's input is still the
    // first conversion.
    EXPECT_EQ(pixels.toLinearSrgb().toLinearSrgb().node()->inputs[0]->kind, NodeKind::toLinear);
}

namespace {

// Applies a scalar curve to each unpremultiplied channel and premultiplies again by the pixel's
// own alpha.
Rgba perChannel(const Rgba& c, float (*curve)(float)) {
    auto u = color::unpremultiplied(c);
    for (float& v : u) {
        v = curve(v);
    }
    return color::premultiplied(u, c.a);
}

// Renders `input` and applies `steps` to every pixel, one after another.
FloatRaster stepped(const Image& input,
                    const std::vector<std::function<Rgba(const Rgba&)>>& steps) {
    FloatRaster out = cpu::renderReference(input, kRegion);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            Rgba c = out.at(x, y);
            for (const auto& step : steps) {
                c = step(c);
            }
            out.set(x, y, c);
        }
    }
    return out;
}

// Depth-first search with an explicit stack; an input shared by several nodes is visited once per
// reader, and the search stops at the first blend it finds. root must not be null.
bool holdsBlend(const Node* root) {
    std::vector<const Node*> stack{root};
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        if (n->kind == NodeKind::blend) {
            return true;
        }
        for (const auto& in : n->inputs) {
            stack.push_back(in.get());
        }
    }
    return false;
}

}  // namespace

// Colour steps work on the unpremultiplied colour and keep alpha, so a fade by a constant made
// before them is made after them instead: same picture, and the steps see the picture's own
// alpha.
TEST(RecipeSimplification, AFadeByAConstantMovesAboveTheColourStepsAfterIt) {
    const FinalColorParameters curve{{1.2f, 1, 0.9f}, {0.95f, 1, 1.05f}, {0.02f, 0, -0.01f}};
    // These steps mirror graded below in the same order, starting with the sRGB-to-linear decode,
    // so stepped() on the faded picture is the picture with the fade kept first.
    const std::vector<std::function<Rgba(const Rgba&)>> steps = {
        [](const Rgba& c) { return perChannel(c, color::srgbToLinear); },
        [](const Rgba& c) {
            return color::applyGains(c, {1.1f, 1, 0.8f});
        },
        [](const Rgba& c) { return color::vibrance(c, 0.6f); },
        [](const Rgba& c) { return color::colorControls(c, 1.3f, 0.05f, 1.2f); },
        [](const Rgba& c) { return perChannel(c, color::linearToSrgb); },
        [&](const Rgba& c) { return color::finalColor(c, curve); },
    };
    auto graded = [&](const Image& input) {
        return input.toLinearSrgb()
            .channelGains(1.1f, 1, 0.8f)
            .vibrance(0.6)
            .colorControls(1.3, 0.05, 1.2)
            .fromLinearSrgb()
            .finalColor(curve);
    };
    const Image pixels = fixtureImage();
    struct Row {
        const char* what;
        // by is the second input of the sourceIn fade; moved says whether that fade should end up
        // at the root.
        Image by;
        bool moved;
    } rows[] = {
        {"a translucent constant", Image::constantColor({0, 0, 0, 0.6f}), true},
        {"a constant beyond full alpha", Image::constantColor({0.3f, 0, 0, 1.5f}), true},
        {"a constant without alpha", Image::constantColor({0, 0, 0, -0.5f}), false},
        {"a picture", fixtureImage().transformed(AffineTransform::translation(1, 0)), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Image faded = pixels.composited(CompositeOp::sourceIn, r.by);
        const Image made = graded(faded);
        if (r.moved) {
            // ASSERT rather than EXPECT because the next lines read inputs[1], which only a blend
            // node is sure to have here.
            ASSERT_EQ(made.node()->kind, NodeKind::blend);
            EXPECT_EQ(made.node()->kernel, BlendKernel::sourceIn);
            // The root's second input is the very constant node, and no blend remains below it, so
            // the fade has left the colour steps entirely.
            EXPECT_EQ(made.node()->inputs[1], r.by.node());
            EXPECT_FALSE(holdsBlend(made.node()->inputs[0].get()));
        } else {
            EXPECT_EQ(made.node()->kind, NodeKind::finalColor);
        }
        // Expected keeps the original order, fade first and then the steps, so a moved fade must
        // give the same picture within 2e-5.
        const FloatRaster expected = stepped(faded, steps);
        const FloatRaster got = cpu::renderReference(made, kRegion);
        EXPECT_LE(maxDifference(got, expected), 2e-5f) << describeDifference(got, expected);
    }
}

namespace {

Image opaquePixels() {
    std::vector<Rgba> px;
    // 48 = 8 × 6 pixels, all with alpha 1 and colour within 0 to 1; only the opaque flag on the
    // buffer marks the image as opaque, as the undeclared fixtureImage row shows.
    for (int i = 0; i < 48; ++i) {
        px.push_back({0.1f + 0.015f * i, 0.8f - 0.01f * i, (i % 5) / 4.0f, 1});
    }
    auto buffer = rgbaPixels(8, 6, px);
    buffer->opaque = true;
    return Image::fromPixels(buffer);
}

}  // namespace

// What is known to have alpha 1 over its extent, and what drawing such a picture over another
// leaves out.
TEST(RecipeSimplification, AnOpaqueForegroundHidesWhatItCovers) {
    const Image opaque = opaquePixels();
    const Image black = Image::constantColor({0, 0, 0, 1});
    struct Known {
        const char* what;
        Image image;
        bool opaque;
    } known[] = {
        {"declared pixels", opaque, true},
        {"pixels not declared", fixtureImage(), false},
        {"an opaque constant", black, true},
        {"a translucent constant", Image::constantColor({0, 0, 0, 0.5f}), false},
        {"colour steps", opaque.toLinearSrgb().vibrance(1).colorControls(1.2, 0.1, 1.1), true},
        {"a fade", opaque.composited(CompositeOp::sourceIn, Image::constantColor({0, 0, 0, 0.5f})),
         false},
        {"over black", opaque.compositedOver(black), true},
        {"multiplied onto black", fixtureImage().blended(BlendMode::multiply, black), true},
        {"translucent over a picture it does not cover",
         fixtureImage().compositedOver(opaque.transformed(AffineTransform::translation(2, 0))),
         false},
        {"turned a quarter", opaque.oriented(6), true},
        {"moved by whole pixels", opaque.transformed(AffineTransform::translation(3, -2)), true},
        {"moved by half a pixel", opaque.transformed(AffineTransform::translation(0.5, 0)), false},
        {"rotated", opaque.transformed(AffineTransform::rotation(0.3), Sampling::nearest), false},
        {"blurred", opaque.gaussianBlurred(1), false},
        {"a chroma key", applyingChromaKey(opaque, ChromaKeyColor::green), false},
    };
    for (const Known& k : known) {
        EXPECT_EQ(k.image.node()->opaque, k.opaque) << k.what;
    }

    const Image translucent = fixtureImage();
    // A translucent constant cropped to {1, 1, 4, 3}, which lies wholly inside the 8 by 6 opaque
    // picture.
    const Image inside = Image::constantColor({0.2f, 0.4f, 0.6f, 0.8f}).cropped({1, 1, 4, 3});
    struct Row {
        const char* what;
        Image made;
        Image foreground, background;
        BlendMode mode;
        Rect crop;
        // crop is the cut applied after the blend; expected colours outside it are clear.
        bool leftOut;
    } rows[] = {
        {"over what it covers", opaque.compositedOver(inside), opaque, inside, BlendMode::normal,
         Rect::infinite(), true},
        {"over endless black, cut to itself",
         opaque.compositedOver(black).cropped({1, 0, 5, 6}),
         opaque,
         black,
         BlendMode::normal,
         {1, 0, 5, 6},
         true},
        {"over endless black, cut wider",
         opaque.compositedOver(black).cropped({-1, 0, 5, 6}),
         opaque,
         black,
         BlendMode::normal,
         {-1, 0, 5, 6},
         false},
        {"translucent", translucent.compositedOver(inside), translucent, inside, BlendMode::normal,
         Rect::infinite(), false},
        {"multiplied", opaque.blended(BlendMode::multiply, inside), opaque, inside,
         BlendMode::multiply, Rect::infinite(), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Left out means no blend node remains anywhere in the graph.
        EXPECT_EQ(!holdsBlend(r.made.node().get()), r.leftOut);
        FloatRaster expected = cpu::renderReference(r.foreground, kRegion);
        const FloatRaster below = cpu::renderReference(r.background, kRegion);
        for (int y = 0; y < expected.height; ++y) {
            for (int x = 0; x < expected.width; ++x) {
                // Pixel centres are tested against the crop, so a pixel counts as inside when its
                // centre lies in the rectangle; Rect::infinite() holds every centre.
                const Point p{expected.originX + x + 0.5, expected.originY + y + 0.5};
                // The blend is done by hand with the mode's kernel, foreground over background, so
                // a blend left out must match it within 1e-6.
                const Rgba c = r.crop.contains(p) ? color::blend(kernelOf(r.mode),
                                                                 expected.at(x, y), below.at(x, y))
                                                  : Rgba{};
                expected.set(x, y, c);
            }
        }
        const FloatRaster got = cpu::renderReference(r.made, kRegion);
        EXPECT_LE(maxDifference(got, expected), 1e-6f) << describeDifference(got, expected);
    }
}
