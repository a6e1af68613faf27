/*
 * Thin wrappers over Image operations that add only what Image lacks. They premultiply a straight
 * colour, turn a temperature and tint shift into channel gains, and skip identity colour controls.
 * They also build a drop shadow from the image's coverage and place the image above it.
 */
#include "image/ImageHelpers.h"

#include "image/ColorMath.h"

namespace tolvane::image {

Image constantColor(float r, float g, float b, float a) {
    // Premultiplies: (1, 0.5, 0, 0.5) is stored as (0.5, 0.25, 0, 0.5).
    return Image::constantColor({r * a, g * a, b * a, a});
}

Image applyingBlend(BlendMode mode, const Image& image, const Image& background) {
    return image.blended(mode, background);
}

Image applyingPerspective(const Image& image, Point topLeft, Point topRight, Point bottomRight,
                          Point bottomLeft) {
    return image.perspectiveTransformed(topLeft, topRight, bottomRight, bottomLeft);
}

Image applyingBokehBlur(const Image& image, double radius, double ringAmount, double ringSize,
                        double softness) {
    return image.bokehBlurred(radius, ringAmount, ringSize, softness);
}

Image applyingGaussianBlur(const Image& image, double radius) {
    return image.gaussianBlurred(radius);
}

Image applyingTemperatureAndTint(const Image& image, double temperatureShift, double tintShift) {
    // Gains from the shifted neutral to 6500 K with zero tint; entries 0 to 2 are used as the red,
    // green and blue gains.
    const auto g = color::whiteBalanceGains(6500 + temperatureShift, tintShift, 6500, 0);
    return image.channelGains(g[0], g[1], g[2]);
}

Image applyingColorControls(const Image& image, double saturation, double brightness,
                            double contrast) {
    // Image::colorControls has no identity test of its own, so identity values return the image
    // here without adding a node.
    if (saturation == 1 && brightness == 0 && contrast == 1) {
        return image;
    }
    return image.colorControls(saturation, brightness, contrast);
}

Image applyingVibrance(const Image& image, double amount) {
    return image.vibrance(amount);
}

Image addingShadow(const Image& image, Rgba c, double radius, double dx, double dy) {
    Image colour = constantColor(c.r, c.g, c.b, c.a);
    // Source-in keeps the colour only where the image has coverage, within the image's extent. The
    // blur then widens it by its reach, and the move uses linear sampling, so a fractional offset
    // grows the extent by half a pixel.
    Image shadow = colour.composited(CompositeOp::sourceIn, image)
                       .gaussianBlurred(radius)
                       .transformed(AffineTransform::translation(dx, dy));
    // composited drops the shadow entirely when an opaque image covers its whole extent.
    return image.compositedOver(shadow);
}

}  // namespace tolvane::image
