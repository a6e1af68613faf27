/*
 * Builds image recipes as a graph of shared nodes. Each operation makes one node holding a kind,
 * its parameters, an extent and its input nodes, then passes it to made. made derives three flags
 * from the kind and the inputs' flags: alpha within 0...1, no negative values, and alpha 1 over
 * the whole extent. Later operations use these flags to drop work, for example an opaque
 * foreground covering its background, a crop inside one, or finalColor on an image with no
 * negative values. Colour steps are moved beneath a constant fade, and results with an empty
 * extent collapse to one shared empty node.
 */
#include "image/Image.h"

#include <cmath>
#include <optional>

namespace tolvane::image {

namespace {
// Every default-constructed Image and every empty result shares this one node, built on the first
// call. Its alpha and sign flags are set so that steps built on it keep them; opaque is not set
// here.
NodePtr emptyNode() {
    static const NodePtr node = [] {
        auto n = std::make_shared<Node>();
        n->kind = NodeKind::constant;
        n->extent = {};
        n->unitAlpha = n->nonNegative = true;
        return n;
    }();
    return node;
}
// True when inner lies within outer, meaning clipping inner to outer leaves it unchanged.
bool covers(const Rect& outer, const Rect& inner) {
    return outer.intersection(inner) == inner;
}

// Maps whole pixels onto whole pixels: turns and mirrors by quarter turns, moves by whole
// pixels.
bool movesWholePixels(const AffineTransform& t) {
    // upright takes mirrors and half turns with no shear. turned swaps the axes, e.g. a = 0, b =
    // 1, c = -1, d = 0. Offsets must be whole: tx = 3 passes, tx = 2.5 does not.
    const bool upright = std::fabs(t.a) == 1 && t.b == 0 && t.c == 0 && std::fabs(t.d) == 1;
    const bool turned = t.a == 0 && std::fabs(t.b) == 1 && std::fabs(t.c) == 1 && t.d == 0;
    return (upright || turned) && t.tx == std::floor(t.tx) && t.ty == std::floor(t.ty);
}

}  // namespace

struct Image::Fade {
    Image unfaded;
    Image by;
};

std::optional<Image::Fade> Image::fade() const {
    const Node& n = *node_;
    // Only a source-in blend can be a fade, with inputs[1] as the mask.
    if (n.kind != NodeKind::blend || n.kernel != BlendKernel::sourceIn) {
        return std::nullopt;
    }
    const Node& by = *n.inputs[1];
    // The mask must be an endless constant with finite alpha above 0, so it scales every pixel by
    // the same factor and never clears one. A NaN alpha fails the > 0 test.
    if (by.kind != NodeKind::constant || !by.extent.isInfinite() || !(by.color.a > 0) ||
        !std::isfinite(by.color.a)) {
        return std::nullopt;
    }
    return Fade{Image(n.inputs[0]), Image(n.inputs[1])};
}

template <class Step>
std::optional<Image> Image::beneathFade(Step step) const {
    auto f = fade();
    if (!f) {
        return std::nullopt;
    }
    // Applies the same source-in with the same constant again, so the fade ends up above the new
    // step.
    return step(f->unfaded).composited(CompositeOp::sourceIn, f->by);
}

Image::Image() : node_(emptyNode()) {}

Image Image::made(std::shared_ptr<Node> n) {
    auto input = [&](std::size_t i) -> const Node& { return *n->inputs[i]; };
    // All three flags start false, and each case sets only what it can show. A flag that no case
    // sets stays false; for example, perspective and colour cube nodes are never marked opaque.
    bool unitAlpha = false, nonNegative = false, opaque = false;
    switch (n->kind) {
        case NodeKind::pixels:
            // Unsigned samples, premultiplied by their producers.
            nonNegative = unitAlpha = n->pixels->format != PixelFormat::rgba16f;
            opaque = n->pixels->opaque;
            break;
        case NodeKind::video:
            // Converted from luma and chroma, colour may leave 0...1; alpha is 1.
            unitAlpha = true;
            opaque = !n->video->hasAlpha();
            break;
        case NodeKind::constant: {
            const Rgba& c = n->color;
            unitAlpha = c.a >= 0 && c.a <= 1;
            // Zero alpha requires zero colour: {0.5, 0, 0, 0} has alpha in range but is not marked
            // nonNegative.
            nonNegative = unitAlpha && c.r >= 0 && c.g >= 0 && c.b >= 0 &&
                          (c.a > 0 || (c.r == 0 && c.g == 0 && c.b == 0));
            // An empty extent has no pixel to be opaque over.
            opaque = c.a == 1 && !n->extent.isEmpty();
            break;
        }
        case NodeKind::crop:
        case NodeKind::affine:
        case NodeKind::perspective:
        case NodeKind::clampToExtent:
        case NodeKind::keep:
        case NodeKind::toLinear:
        case NodeKind::fromLinear:
        case NodeKind::gaussianBlur:
        case NodeKind::bokehBlur:
            // Weighted sums with weights of at least 0 adding up to 1, or sign-keeping curves
            // of the unpremultiplied colour.
            unitAlpha = input(0).unitAlpha;
            nonNegative = input(0).nonNegative;
            break;
        case NodeKind::channelGain:
            unitAlpha = input(0).unitAlpha;
            nonNegative =
                input(0).nonNegative && n->values[0] >= 0 && n->values[1] >= 0 && n->values[2] >= 0;
            break;
        case NodeKind::vibrance:
        case NodeKind::colorControls:
            unitAlpha = input(0).unitAlpha;
            break;
        case NodeKind::colorCube:
            // The entries, scaled by the input's alpha.
            nonNegative = unitAlpha = input(0).unitAlpha && n->cube->nonNegative;
            break;
        case NodeKind::finalColor:
            // The curve ends at max(..., 0) of the unpremultiplied colour.
            nonNegative = unitAlpha = input(0).unitAlpha;
            break;
        case NodeKind::blend: {
            const Node &s = input(0), &b = input(1);
            unitAlpha = s.unitAlpha && b.unitAlpha;
            // These mix their inputs with weights of at least 0 when alpha is within 0...1.
            nonNegative =
                s.nonNegative && b.nonNegative &&
                (n->kernel == kernelOf(BlendMode::normal) ||
                 n->kernel == kernelOf(BlendMode::multiply) || n->kernel == BlendKernel::sourceIn ||
                 n->kernel == BlendKernel::destinationIn);
            break;
        }
    }
    // Where alpha stays 1: steps that keep alpha and only narrow the extent or read inside it.
    switch (n->kind) {
        case NodeKind::crop:
        case NodeKind::keep:
        case NodeKind::toLinear:
        case NodeKind::fromLinear:
        case NodeKind::channelGain:
        case NodeKind::vibrance:
        case NodeKind::colorControls:
        case NodeKind::finalColor:
            opaque = input(0).opaque;
            break;
        case NodeKind::clampToExtent:
            // A clamp repeats edge pixels outward, so the result is opaque everywhere only if the
            // input holds at least one whole pixel each way.
            opaque = input(0).opaque && input(0).extent.width >= 1 && input(0).extent.height >= 1;
            break;
        case NodeKind::affine: {
            // Whole pixels onto whole pixels read every output pixel from inside the input;
            // any other map, or linear sampling that reaches beyond the edge, fades the edges.
            const Rect& e = input(0).extent;
            // Nearest sampling accepts every map movesWholePixels accepts. Linear sampling also
            // needs a unit scale, which leaves only whole-pixel moves. The input extent must also
            // be unchanged by integral().
            const bool exact = n->sampling == Sampling::nearest
                                   ? movesWholePixels(n->transform)
                                   : n->transform.a == 1 && n->transform.b == 0 &&
                                         n->transform.c == 0 && n->transform.d == 1 &&
                                         movesWholePixels(n->transform);
            opaque = input(0).opaque && exact && (e.isInfinite() || e.integral() == e);
            break;
        }
        case NodeKind::gaussianBlur:
        case NodeKind::bokehBlur:
            // Normalised weights: only an endless opaque input leaves no faded edge.
            opaque = input(0).opaque && input(0).extent.isInfinite();
            break;
        case NodeKind::blend: {
            const Node &s = input(0), &b = input(1);
            if (n->kernel == BlendKernel::sourceIn || n->kernel == BlendKernel::destinationIn) {
                opaque = s.opaque && b.opaque;
            } else {
                // Every mode gives alpha s + b - s b: 1 wherever either input is opaque.
                opaque = (s.opaque && covers(s.extent, b.extent)) ||
                         (b.opaque && covers(b.extent, s.extent));
            }
            break;
        }
        default:
            break;
    }
    // Stored on the node, where later made calls and shortcuts such as composited and cropped read
    // them.
    n->unitAlpha = unitAlpha;
    n->nonNegative = nonNegative;
    n->opaque = opaque;
    return Image(std::move(n));
}

// The colour is stored as given, so it is treated as premultiplied; the helper constantColor in
// ImageHelpers.cpp does the multiplying.
Image Image::constantColor(Rgba color) {
    auto n = std::make_shared<Node>();
    n->kind = NodeKind::constant;
    n->color = color;
    n->extent = Rect::infinite();
    return made(std::move(n));
}

Image Image::fromPixels(std::shared_ptr<const PixelBuffer> buffer) {
    // A null or invalid buffer gives the shared empty image. A valid one covers (0, 0) to (width,
    // height).
    if (!buffer || !buffer->isValid()) {
        return Image();
    }
    auto n = std::make_shared<Node>();
    n->kind = NodeKind::pixels;
    n->extent = {0, 0, static_cast<double>(buffer->width), static_cast<double>(buffer->height)};
    n->pixels = std::move(buffer);
    return made(std::move(n));
}

Image Image::fromVideoFrame(std::shared_ptr<const VideoFrame> frame) {
    if (!frame || !frame->isValid()) {
        return Image();
    }
    auto n = std::make_shared<Node>();
    n->kind = NodeKind::video;
    n->extent = {0, 0, static_cast<double>(frame->width), static_cast<double>(frame->height)};
    n->video = std::move(frame);
    return made(std::move(n));
}

// Returns a one-input node without flags; callers fill in its parameters and then pass it to made.
std::shared_ptr<Node> Image::unary(NodeKind kind, Rect extent) const {
    auto n = std::make_shared<Node>();
    n->kind = kind;
    n->extent = extent;
    n->inputs = {node_};
    return n;
}

Image Image::cropped(const Rect& rect) const {
    Rect e = extent().intersection(rect);
    // A crop that clips everything gives the shared empty image. A crop that changes nothing
    // returns this recipe and adds no node.
    if (e.isEmpty()) {
        return Image();
    }
    if (e == extent()) {
        return *this;
    }
    // Within an opaque foreground, drawing it over anything shows only the foreground.
    if (node_->kind == NodeKind::blend && node_->kernel == kernelOf(BlendMode::normal) &&
        node_->inputs[0]->opaque && covers(node_->inputs[0]->extent, e)) {
        // Cropping the foreground with the same rect still yields extent e: the foreground lies
        // within the blend's union and covers e. The recursion may peel off further blends.
        return Image(node_->inputs[0]).cropped(rect);
    }
    auto n = std::make_shared<Node>();
    n->kind = NodeKind::crop;
    n->extent = e;
    // Stores the clipped rectangle, not the requested one, so it matches the extent.
    n->rect = e;
    n->inputs = {node_};
    return made(std::move(n));
}

Image Image::transformed(const AffineTransform& t, Sampling sampling) const {
    // A map without an inverse gives the empty image, since the node stores the inverse. The
    // identity map returns this recipe.
    if (isEmpty() || !t.isInvertible()) {
        return Image();
    }
    if (t.isIdentity()) {
        return *this;
    }
    auto n = std::make_shared<Node>();
    n->kind = NodeKind::affine;
    // Linear sampling reads up to half a pixel beyond the input's edge, so the result reaches
    // that far too unless the map keeps whole pixels on whole pixels.
    const bool pixelExact = t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 &&
                            t.tx == std::floor(t.tx) && t.ty == std::floor(t.ty);
    const Rect source =
        sampling == Sampling::linear && !pixelExact ? extent().insetBy(-0.5, -0.5) : extent();
    n->extent = extent().isInfinite() ? Rect::infinite() : t.apply(source);
    n->transform = t;
    n->inverse = t.inverted();
    n->sampling = sampling;
    n->inputs = {node_};
    return made(std::move(n));
}

AffineTransform orientationTransform(int orientation, const Rect& r) {
    const double w = r.width, h = r.height;
    // Maps a point relative to the rectangle's origin; see the comment on Image::oriented.
    AffineTransform local;
    // Each case maps the rectangle moved to the origin; the translations below move it there and
    // back, so the result shares r's origin. Case 6 with w = 4, h = 3 sends (0, 0) to (0, 4) and
    // (4, 3) to (3, 0), giving a 3 by 4 result.
    switch (orientation) {
        case 2:
            local = {-1, 0, 0, 1, w, 0};
            break;
        case 3:
            local = {-1, 0, 0, -1, w, h};
            break;
        case 4:
            local = {1, 0, 0, -1, 0, h};
            break;
        case 5:
            local = {0, -1, -1, 0, h, w};
            break;  // transpose: (u, v) -> (h - v, w - u)
        case 6:
            local = {0, -1, 1, 0, 0, w};
            break;  // clockwise: (u, v) -> (v, w - u)
        case 7:
            local = {0, 1, 1, 0, 0, 0};
            break;  // transverse: (u, v) -> (v, u)
        case 8:
            local = {0, 1, -1, 0, h, 0};
            break;  // counter-clockwise: (u, v) -> (h - v, u)
        default:
            // Orientation 1 and out-of-range values give a default-constructed transform.
            return {};
    }
    return AffineTransform::translation(-r.x, -r.y)
        .then(local)
        .then(AffineTransform::translation(r.x, r.y));
}

Image Image::oriented(int orientation) const {
    // An empty or infinite extent has no corners to turn about, so it is returned unchanged, as
    // are values outside 2...8.
    if (orientation < 2 || orientation > 8 || isEmpty() || extent().isInfinite()) {
        return *this;
    }
    // Pixel-exact: orientation only permutes whole pixels, so nearest sampling loses nothing.
    return transformed(orientationTransform(orientation, extent()), Sampling::nearest);
}

Image Image::perspectiveTransformed(Point topLeft, Point topRight, Point bottomRight,
                                    Point bottomLeft) const {
    if (isEmpty() || extent().isInfinite()) {
        return Image();
    }
    // The corners are listed from bottomLeft, the order passed to Homography::mapping. If no
    // mapping or no inverse is found, the result is the empty image.
    std::array<Point, 4> quad{bottomLeft, bottomRight, topRight, topLeft};
    Homography forward, inverse;
    if (!Homography::mapping(extent(), quad, forward) || !forward.inverted(inverse)) {
        return Image();
    }
    // The four corners must lie on the visible side; a quad folded through the horizon has
    // no sensible picture.
    for (const Point& c :
         {Point{extent().minX(), extent().minY()}, Point{extent().maxX(), extent().minY()},
          Point{extent().maxX(), extent().maxY()}, Point{extent().minX(), extent().maxY()}}) {
        Point q;
        // If apply cannot place even one corner, the whole transform is rejected.
        if (!forward.apply(c, q)) {
            return Image();
        }
    }
    // As with affine maps, linear sampling reaches half a pixel beyond the input's edge.
    const Rect grown = extent().insetBy(-0.5, -0.5);
    std::array<Point, 4> reach = quad;
    const Point grownCorners[4] = {{grown.minX(), grown.minY()},
                                   {grown.maxX(), grown.minY()},
                                   {grown.maxX(), grown.maxY()},
                                   {grown.minX(), grown.maxY()}};
    // If a grown corner cannot be mapped, the bounds fall back to the quad itself. Only the
    // bounding box of reach is used, so the order of its entries does not matter.
    for (int i = 0; i < 4; ++i) {
        Point q;
        if (!forward.apply(grownCorners[i], q)) {
            reach = quad;
            break;
        }
        reach[i] = q;
    }
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const Point& p : reach) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    auto n = std::make_shared<Node>();
    n->kind = NodeKind::perspective;
    n->extent = Rect::fromEdges(minX, minY, maxX, maxY);
    n->quad = quad;
    n->homographyInverse = inverse;
    n->inputs = {node_};
    return made(std::move(n));
}

Image Image::clampedToExtent() const {
    if (isEmpty() || extent().isInfinite()) {
        return *this;
    }
    // The result covers the whole plane by repeating edge pixels. Empty or already endless images
    // are returned as they are.
    return made(unary(NodeKind::clampToExtent, Rect::infinite()));
}

Image Image::composited(CompositeOp op, const Image& background) const {
    // An opaque foreground whose extent covers the background hides it completely, so no blend
    // node is made.
    if (op == CompositeOp::sourceOver && node_->opaque && covers(extent(), background.extent())) {
        return *this;
    }
    auto n = std::make_shared<Node>();
    n->kind = NodeKind::blend;
    n->kernel = kernelOf(op);
    n->inputs = {node_, background.node_};
    if (op == CompositeOp::sourceOver) {
        n->extent = extent().united(background.extent());
    } else {
        // Both masking operators are zero wherever either input is transparent.
        n->extent = extent().intersection(background.extent());
    }
    // Disjoint inputs under a masking operator give the shared empty image.
    if (n->extent.isEmpty()) {
        return Image();
    }
    return made(std::move(n));
}

Image Image::blended(BlendMode mode, const Image& background) const {
    // Normal goes through composited so it gets that shortcut. Other modes always make a node with
    // the united extent.
    if (mode == BlendMode::normal) {
        return composited(CompositeOp::sourceOver, background);
    }
    auto n = std::make_shared<Node>();
    n->kind = NodeKind::blend;
    n->kernel = kernelOf(mode);
    n->inputs = {node_, background.node_};
    n->extent = extent().united(background.extent());
    return made(std::move(n));
}

Image Image::toLinearSrgb() const {
    // Converting back a node that was just converted returns its input, so toLinear after
    // fromLinear adds no node.
    if (node_->kind == NodeKind::fromLinear) {
        return Image(node_->inputs[0]);
    }
    // On a faded image, converts beneath the fade. The recursive call can then meet an inner
    // fromLinear and cancel it as well.
    if (auto done = beneathFade([](const Image& i) { return i.toLinearSrgb(); })) {
        return *done;
    }
    return made(unary(NodeKind::toLinear, extent()));
}
Image Image::fromLinearSrgb() const {
    if (node_->kind == NodeKind::toLinear) {
        return Image(node_->inputs[0]);
    }
    if (auto done = beneathFade([](const Image& i) { return i.fromLinearSrgb(); })) {
        return *done;
    }
    return made(unary(NodeKind::fromLinear, extent()));
}

Image Image::channelGains(float r, float g, float b) const {
    // Unit gains add no node.
    if (r == 1 && g == 1 && b == 1) {
        return *this;
    }
    if (auto done = beneathFade([&](const Image& i) { return i.channelGains(r, g, b); })) {
        return *done;
    }
    auto n = unary(NodeKind::channelGain, extent());
    n->values = {r, g, b, 0};
    return made(std::move(n));
}

Image Image::vibrance(double amount) const {
    if (amount == 0) {
        return *this;
    }
    if (auto done = beneathFade([&](const Image& i) { return i.vibrance(amount); })) {
        return *done;
    }
    auto n = unary(NodeKind::vibrance, extent());
    n->values = {amount, 0, 0, 0};
    return made(std::move(n));
}

Image Image::colorControls(double saturation, double brightness, double contrast) const {
    // Unlike the other colour steps, this has no identity check; applyingColorControls skips the
    // identity values.
    if (auto done = beneathFade(
            [&](const Image& i) { return i.colorControls(saturation, brightness, contrast); })) {
        return *done;
    }
    auto n = unary(NodeKind::colorControls, extent());
    n->values = {saturation, brightness, contrast, 0};
    return made(std::move(n));
}

Image Image::colorCube(std::shared_ptr<const ColorCube> cube) const {
    // A null or invalid cube leaves the image unchanged.
    if (!cube || !cube->isValid()) {
        return *this;
    }
    if (auto done = beneathFade([&](const Image& i) { return i.colorCube(cube); })) {
        return *done;
    }
    auto n = unary(NodeKind::colorCube, extent());
    n->cube = std::move(cube);
    return made(std::move(n));
}

Image Image::finalColor(const FinalColorParameters& parameters) const {
    // Skipped only when no negative value can reach the curve. Identity parameters on an image
    // that may be negative still add a node, which clears the negatives.
    if (parameters.isIdentity() && node_->nonNegative) {
        return *this;
    }
    if (auto done = beneathFade([&](const Image& i) { return i.finalColor(parameters); })) {
        return *done;
    }
    auto n = unary(NodeKind::finalColor, extent());
    n->finalColor = parameters;
    return made(std::move(n));
}

int gaussianReach(double sigma) {
    // Three sigmas, rounded up: sigma 2.2 gives ceil(6.6) = 7 pixels. Zero or negative sigma gives
    // 0.
    return sigma > 0 ? static_cast<int>(std::ceil(3 * sigma)) : 0;
}

int bokehReach(double radius, double softness) {
    // Radius plus half the edge ramp: radius 10 with softness 3 gives ceil(11.5) = 12. Negative
    // softness counts as 0.
    return radius > 0 ? static_cast<int>(std::ceil(radius + std::max(softness, 0.0) / 2)) : 0;
}

Image Image::gaussianBlurred(double radius) const {
    // A NaN or non-positive radius fails the > 0 test and returns this recipe, as does an empty
    // image.
    if (!(radius > 0) || isEmpty()) {
        return *this;
    }
    radius = std::min(radius, 256.0);
    const double reach = gaussianReach(radius);
    // e.g. (0, 0, 100, 100) with radius 2.2 grows by 7 on each side to (-7, -7, 114, 114). An
    // endless extent stays endless.
    Rect e = extent().isInfinite() ? extent() : extent().insetBy(-reach, -reach);
    auto n = unary(NodeKind::gaussianBlur, e);
    n->values = {radius, 0, 0, 0};
    return made(std::move(n));
}

Image Image::bokehBlurred(double radius, double ringAmount, double ringSize,
                          double softness) const {
    if (!(radius > 0) || isEmpty()) {
        return *this;
    }
    // Parameters are clamped before the reach is taken, so the extent matches what the node uses.
    radius = std::min(radius, 64.0);
    softness = std::clamp(softness, 0.0, 10.0);
    const double reach = bokehReach(radius, softness);
    Rect e = extent().isInfinite() ? extent() : extent().insetBy(-reach, -reach);
    auto n = unary(NodeKind::bokehBlur, e);
    n->values = {radius, std::clamp(ringAmount, 0.0, 1.0), std::clamp(ringSize, 0.0, 1.0),
                 softness};
    return made(std::move(n));
}

Image Image::kept() const {
    // A keep node is not wrapped again, and the empty image is never marked.
    if (isEmpty() || node_->kind == NodeKind::keep) {
        return *this;
    }
    return made(unary(NodeKind::keep, extent()));
}

}  // namespace tolvane::image
