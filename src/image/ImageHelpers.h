#pragma once

#include "image/BlendMode.h"
#include "image/Image.h"

// The small recipe helpers the frame pipeline uses, one per effect.
namespace tolvane::image {

// An image of infinite extent in one colour (given straight, stored premultiplied).
Image constantColor(float r, float g, float b, float a = 1);

// `image` as foreground over `background` with the kernel of a layer blend mode.
Image applyingBlend(BlendMode mode, const Image& image, const Image& background);

Image applyingPerspective(const Image& image, Point topLeft, Point topRight, Point bottomRight,
                          Point bottomLeft);
Image applyingBokehBlur(const Image& image, double radius, double ringAmount, double ringSize,
                        double softness);
Image applyingGaussianBlur(const Image& image, double radius);
// White balance that moves the neutral (6500 + temperatureShift K, tintShift) to (6500 K, 0).
// Expects linear input, like the other gamma-sensitive filters.
Image applyingTemperatureAndTint(const Image& image, double temperatureShift, double tintShift);
Image applyingColorControls(const Image& image, double saturation, double brightness,
                            double contrast);
Image applyingVibrance(const Image& image, double amount);
// The shadow of the image's coverage in `shadowColor` (straight alpha), blurred and moved,
// with the image above it.
Image addingShadow(const Image& image, Rgba shadowColor, double radius, double dx, double dy);

}  // namespace tolvane::image
