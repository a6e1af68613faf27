#pragma once

#include <array>
#include <memory>
#include <optional>

#include "image/Node.h"

namespace tolvane::image {

// An immutable image recipe: a small graph of steps with an extent, cheap to copy and to build
// on the main thread, evaluated later by a renderer. Every operation returns a new recipe.
class Image {
  public:
    // A transparent image with empty extent.
    Image();

    static Image constantColor(Rgba color);
    // An invalid buffer (sizes that disagree with its bytes) gives the empty image.
    static Image fromPixels(std::shared_ptr<const PixelBuffer> buffer);
    // An invalid frame (see VideoFrame::isValid) gives the empty image.
    static Image fromVideoFrame(std::shared_ptr<const VideoFrame> frame);

    const Rect& extent() const { return node_->extent; }
    bool isEmpty() const { return node_->extent.isEmpty(); }
    const NodePtr& node() const { return node_; }

    Image cropped(const Rect& rect) const;
    Image transformed(const AffineTransform& t, Sampling sampling = Sampling::linear) const;
    // Display orientation 1...8 (the still-image convention); the result keeps the extent's
    // origin, with width and height exchanged for 5 to 8. Other values change nothing.
    Image oriented(int orientation) const;
    // Moves the corners of the extent onto the four points; an empty or infinite extent or a
    // degenerate quad gives the empty image.
    Image perspectiveTransformed(Point topLeft, Point topRight, Point bottomRight,
                                 Point bottomLeft) const;
    Image clampedToExtent() const;

    // This image as foreground over `background`.
    Image blended(BlendMode mode, const Image& background) const;
    Image composited(CompositeOp op, const Image& background) const;
    Image compositedOver(const Image& background) const {
        return composited(CompositeOp::sourceOver, background);
    }

    // Each undoes the other: converting back what was just converted gives the input itself.
    Image toLinearSrgb() const;
    Image fromLinearSrgb() const;
    // Expects linear input: multiplies red, green and blue by the gains.
    Image channelGains(float r, float g, float b) const;
    Image vibrance(double amount) const;
    Image colorControls(double saturation, double brightness, double contrast) const;
    Image colorCube(std::shared_ptr<const ColorCube> cube) const;
    // An identity curve only clears negative colour, so on an image without any it adds
    // nothing to the recipe.
    Image finalColor(const FinalColorParameters& parameters) const;
    // Separable Gaussian with sigma = radius (at most 256), weights exp(-k^2 / (2 sigma^2))
    // for |k| <= ceil(3 sigma), normalised to sum 1, so the total light is kept; the extent
    // grows by that reach. Outside its extent the input counts as transparent.
    Image gaussianBlurred(double radius) const;
    // Lens blur: a disc of the given radius (at most 64) with an edge ramp `softness` pixels
    // wide (0...10), taps at distance >= radius * (1 - ringSize) weighted (1 + ringAmount),
    // normalised by the sum of the weights.
    Image bokehBlurred(double radius, double ringAmount, double ringSize, double softness) const;

    // The same picture, marked to be drawn into a texture that the GL renderer keeps for later
    // renders for as long as this recipe (or one built on it) lives: for intermediate results
    // that stay unchanged over many frames, such as the lower entries of a compositing stack.
    Image kept() const;

  private:
    // An image faded by a constant: source-in over a constant colour of positive alpha.
    struct Fade;
    std::optional<Fade> fade() const;
    // Every per-pixel colour step works on the unpremultiplied colour and keeps alpha, so on a
    // faded image it gives the step on the unfaded image, faded; made in that order, the steps
    // see the image's own alpha (often known to be 1) and chain without the fade between them.
    template <class Step>
    std::optional<Image> beneathFade(Step step) const;

    explicit Image(NodePtr node) : node_(std::move(node)) {}
    // A newly made node, with what is known of its colours filled in.
    static Image made(std::shared_ptr<Node> node);
    std::shared_ptr<Node> unary(NodeKind kind, Rect extent) const;

    NodePtr node_;
};

// Reach of the blur kernels in pixels beyond the input's extent.
int gaussianReach(double sigma);
int bokehReach(double radius, double softness);

// The transform of display orientation 1...8 for an image occupying `rect`, about the centre
// of `rect`, leaving the result in a rectangle of the same origin.
AffineTransform orientationTransform(int orientation, const Rect& rect);

}  // namespace tolvane::image
