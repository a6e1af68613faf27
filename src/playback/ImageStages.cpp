/*
 * Implements the four picture stages and the frame helpers they share. chromaKey picks a key
 * colour or passes the picture through. geometry either skews the picture onto a quad, turns an
 * output about its parent's centre, or fits the oriented picture into the parent or a rectangle
 * box. blur shrinks the picture to a work budget and blurs it in linear light. colour applies
 * opacity, white balance, vibrance and colour controls before the final colour. all chains the
 * stages in that order with the same settings and parent, and each stage returns a new recipe.
 */
#include "playback/ImageStages.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "image/ChromaKey.h"
#include "image/ColorMath.h"
#include "image/ImageHelpers.h"

namespace tolvane::playback::stages {
namespace {

using image::AffineTransform;
using image::Image;
using image::Point;
using image::Rect;

// Blur work is budgeted to a 1080p picture and a radius of 32 pixels, whatever the output.
constexpr double kBlurPixelBudget = 1920.0 * 1080.0;
constexpr double kBlurMaxPixelRadius = 32;

// Per the switch in outputOrientationTransform, 6 and 8 are plain quarter turns and 5 and 7 are
// those turns followed by a vertical mirror, so exactly these four values exchange width and
// height.
bool isQuarterTurn(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

// The origin is rounded down and the size is rounded up from its absolute value, so the rectangle
// covers whole pixels: (10.4, 3.6, 99.2, -50.1) gives (10, 3, 100, 51).
Rect snapped(double x, double y, double width, double height) {
    return {std::floor(x), std::floor(y), std::ceil(std::fabs(width)),
            std::ceil(std::fabs(height))};
}

// A picture without bounds (a blank's endless black) has no corners to move: it is first cut
// to the area it can be seen in.
Image bounded(const Image& picture, const Rect& parent) {
    return picture.extent().isInfinite() ? picture.cropped(parent) : picture;
}

// The quad's corners (fractions of the parent, y downward) moved into the parent rectangle.
Image skewed(const Image& picture, const model::LayerPlane& quad, const Rect& parent) {
    // A point's y of 1 lands on parent.y and a y of 0 lands on the parent's far edge: with a
    // parent of (0, 0, 1920, 1080), (0.5, 0.25) maps to (960, 810).
    auto map = [&](const model::LayerPlane::Point& p) {
        return Point{parent.x + p.x * parent.width, parent.y + (1 - p.y) * parent.height};
    };
    const std::array<Point, 4> corners{map(quad.topLeft), map(quad.topRight), map(quad.bottomRight),
                                       map(quad.bottomLeft)};
    // A NaN or infinite corner, from the quad or from an endless parent, yields an empty image
    // instead of being handed to the perspective.
    for (const Point& c : corners) {
        if (!std::isfinite(c.x) || !std::isfinite(c.y)) {
            return Image();
        }
    }
    return image::applyingPerspective(bounded(picture, parent), corners[0], corners[1], corners[2],
                                      corners[3]);
}

// The stretch mode scales each axis on its own to the target's size. aspectFit uses the smaller
// scale and aspectFill uses the larger. For example, a 1000x500 picture in an 800x800 target has
// sx 0.8 and sy 1.6. With fit it becomes 800x400 with a top edge at 200. With fill it becomes
// 1600x800 starting at x -400, and the later crop cuts off the overflow.
Image placedInTarget(const Image& picture, model::FillMode mode, const Rect& target) {
    if (picture.isEmpty() || target.isEmpty()) {
        return Image();
    }
    if (picture.extent().isInfinite()) {
        return picture.cropped(target);
    }
    const Rect e = picture.extent();
    const double sx = target.width / e.width;
    const double sy = target.height / e.height;
    double width = target.width;
    double height = target.height;
    if (mode == model::FillMode::aspectFit) {
        width = e.width * std::min(sx, sy);
        height = e.height * std::min(sx, sy);
    } else if (mode == model::FillMode::aspectFill) {
        width = e.width * std::max(sx, sy);
        height = e.height * std::max(sx, sy);
    }
    const double cx = target.x + target.width / 2;
    const double cy = target.y + target.height / 2;
    // The placed size is centred on the target's centre and then snapped to whole pixels.
    const Rect placed = snapped(cx - width / 2, cy - height / 2, width, height);
    // Measured from the picture's own origin, which is the origin for every picture a source
    // hands out; a moved picture is placed all the same.
    const AffineTransform t =
        AffineTransform::translation(-e.x, -e.y)
            .then(AffineTransform::scale(placed.width / e.width, placed.height / e.height))
            .then(AffineTransform::translation(placed.x, placed.y));
    // An identity transform leaves the recipe as it is instead of adding a step.
    const Image moved = t.isIdentity() ? picture : picture.transformed(t);
    // The crop removes what aspectFill pushes past the target, plus the extra pixel that snapping
    // can add.
    return moved.cropped(target);
}

// Turns and mirrors about the parent's centre, ending centred in the parent of exchanged sides
// for the quarter turns. Matrices are written out so a quarter turn is exact.
AffineTransform outputOrientationTransform(int orientation, const Rect& parent) {
    const AffineTransform clockwise{0, -1, 1, 0, 0, 0};
    const AffineTransform counterClockwise{0, 1, -1, 0, 0, 0};
    const AffineTransform mirrorX = AffineTransform::scale(-1, 1);
    const AffineTransform mirrorY = AffineTransform::scale(1, -1);
    AffineTransform turn;
    switch (orientation) {
        case 2:
            turn = mirrorX;
            break;
        case 3:
            turn = mirrorX.then(mirrorY);
            break;
        case 4:
            turn = mirrorY;
            break;
        case 5:
            turn = clockwise.then(mirrorY);
            break;
        case 6:
            turn = clockwise;
            break;
        case 7:
            turn = counterClockwise.then(mirrorY);
            break;
        case 8:
            turn = counterClockwise;
            break;
        default:
            return {};
    }
    // The picture is moved so the parent's centre sits at the origin, turned there, then moved to
    // the centre of the oriented frame. For a parent of (0, 0, 1920, 1080) with orientation 6, the
    // centre goes from (960, 540) to (540, 960).
    const Rect after = orientedFrame(orientation, parent);
    return AffineTransform::translation(-(parent.x + parent.width / 2),
                                        -(parent.y + parent.height / 2))
        .then(turn)
        .then(AffineTransform::translation(after.x + after.width / 2, after.y + after.height / 2));
}

// The filter sees linear-light values, and its result is converted back to the picture's working
// space.
Image inLinearLight(const Image& picture, const auto& filter) {
    return filter(picture.toLinearSrgb()).fromLinearSrgb();
}

}  // namespace

// For a parent of (0, 0, 1920, 1080), s is 540 and the centre is (960, 540). A box with left -1,
// right 1, top -0.5 and bottom 0.5 becomes (420, 270, 1080, 540).
Rect rectBoxFrame(const model::LayerRect& box, const Rect& parent) {
    const double s = std::min(parent.width, parent.height) / 2;
    const double midX = parent.x + parent.width / 2;
    const double midY = parent.y + parent.height / 2;
    return snapped(midX + box.left * s, midY - box.bottom * s, (box.right - box.left) * s,
                   (box.bottom - box.top) * s);
}

Rect orientedFrame(int orientation, const Rect& parent) {
    if (isQuarterTurn(orientation)) {
        return {parent.x, parent.y, parent.height, parent.width};
    }
    return parent;
}

// Only the two key modes change the picture; normal falls through to the unchanged return.
Image chromaKey(const Image& picture, const ProcessingSettings& settings) {
    switch (settings.transparency) {
        case model::LayerTransparency::chromaKeyGreen:
            return image::applyingChromaKey(picture, image::ChromaKeyColor::green);
        case model::LayerTransparency::chromaKeyBlue:
            return image::applyingChromaKey(picture, image::ChromaKeyColor::blue);
        case model::LayerTransparency::normal:
            break;
    }
    return picture;
}

// A skew box applies to any role. Outputs never use fillMode or the rectangle box, and an output
// with orientation 1 is returned untouched. Layers are oriented first, then fitted into their box
// or the whole parent.
Image geometry(const Image& picture, const ProcessingSettings& s, const Rect& parent) {
    if (s.placement == Placement::skewBox) {
        return skewed(picture.oriented(s.orientation), s.skewQuad, parent);
    }
    if (s.role == ProcessingRole::output) {
        if (s.orientation == 1) {
            return picture;
        }
        // Whole pixels land on whole pixels: nearest sampling loses nothing and keeps the edges
        // sharp.
        return picture.transformed(outputOrientationTransform(s.orientation, parent),
                                   image::Sampling::nearest);
    }
    const Rect target =
        s.placement == Placement::rectBox ? rectBoxFrame(s.rectBox, parent) : parent;
    return placedInTarget(picture.oriented(s.orientation), s.fillMode, target);
}

// A missing, zero, negative or NaN radius, no blur type, or an empty picture returns the input
// unchanged.
Image blur(const Image& picture, const ProcessingSettings& s, const Rect& parent) {
    if (s.blurType == model::BlurType::no || !s.blurRadius || !(*s.blurRadius > 0) ||
        picture.isEmpty()) {
        return picture;
    }
    const double pixels = std::ceil(parent.width) * std::ceil(parent.height);
    // The scale limit for work is the square root of the area ratio, capped at 1. A 3840x2160
    // parent has four times the budgeted pixels, so the picture is blurred at half size. A parent
    // with no area keeps 1.
    const double budget = pixels > 0 ? std::min(std::sqrt(kBlurPixelBudget / pixels), 1.0) : 1.0;
    // An output's parent is its content rectangle, which already lies within its margins.
    Rect target = parent;
    if (s.role == ProcessingRole::layer && s.placement == Placement::rectBox) {
        target = rectBoxFrame(s.rectBox, parent);
    }
    // The radius is a fraction of the target's longer side, capped at half: a 1920x1080 target
    // with blurRadius 0.1 gives r = 192.
    double r = std::max(target.width, target.height) * std::min(*s.blurRadius, 0.5);
    // A box without area has nothing to blur.
    if (!(r > 0) || !std::isfinite(r)) {
        return picture;
    }
    // f never exceeds 1, because budget is at most 1. With r = 192 at 1080p, f = 32/192 ≈ 0.167,
    // so the scaled radius is 32. A radius already below 32 at a budget of 1 gives f = 1 and no
    // scaling.
    const double f = std::min(kBlurMaxPixelRadius / r, budget);
    const bool stretch = s.blurBorder == model::BlurBorder::stretch;
    Image x = picture.toLinearSrgb();
    if (stretch) {
        // Stretch cuts the picture to the target and repeats its edge pixels outward, so the blur
        // pulls in edge colour instead of transparency.
        x = x.cropped(target).clampedToExtent();
    }
    if (f != 1) {
        // Shrinking by f and scaling r by the same factor keeps the blur the same size relative to
        // the picture.
        x = x.transformed(AffineTransform::scale(f, f), image::Sampling::nearest);
        r *= f;
    }
    if (s.blurType == model::BlurType::lens) {
        x = image::applyingBokehBlur(x, r, 0, 0.1, 1);
    } else {
        x = image::applyingGaussianBlur(x, r);
    }
    if (stretch) {
        // The clamped picture is endless, so it is cut back to the target, measured in the shrunk
        // coordinates.
        x = x.cropped({target.x * f, target.y * f, target.width * f, target.height * f});
    }
    if (f != 1) {
        // The blurred picture is scaled back up to output pixels.
        x = x.transformed(AffineTransform::scale(1 / f, 1 / f));
    }
    return x.fromLinearSrgb();
}

Image colour(const Image& picture, const ProcessingSettings& s) {
    Image x = picture;
    if (s.opacity && *s.opacity != 1) {
        // An opacity other than 1 is applied by compositing with a constant colour whose alpha is
        // that opacity.
        const Image alpha = image::constantColor(0, 0, 0, static_cast<float>(*s.opacity));
        x = x.composited(image::CompositeOp::sourceIn, alpha);
    }
    if (s.temperature != 0 || s.tint != 0) {
        // For example, temperature 0.5 and tint 0.2 ask for 8000 and 20 against a neutral of 6500
        // and 0.
        const auto gains =
            image::color::whiteBalanceGains(6500 + s.temperature * 3000, s.tint * 100, 6500, 0);
        // A neutral too far off the locus has no white balance; the picture stays as it is.
        if (std::all_of(gains.begin(), gains.end(),
                        [](float g) { return std::isfinite(g) && g > 0; })) {
            x = inLinearLight(
                x, [&](const Image& l) { return l.channelGains(gains[0], gains[1], gains[2]); });
        }
    }
    // Each adjustment makes its own round trip to linear light, and each is skipped when its
    // values are neutral.
    if (s.vibrance != 0) {
        x = inLinearLight(x,
                          [&](const Image& l) { return image::applyingVibrance(l, s.vibrance); });
    }
    if (s.saturation != 1 || s.brightness != 0 || s.contrast != 1) {
        x = inLinearLight(x, [&](const Image& l) {
            return image::applyingColorControls(l, s.saturation, s.brightness, s.contrast);
        });
    }
    // The final colour step is applied to every picture, whether or not the earlier steps ran.
    return x.finalColor(s.finalColor);
}

Image all(const Image& picture, const ProcessingSettings& s, const Rect& parent) {
    // Geometry runs before blur because blur measures its radius against the placed box.
    return colour(blur(geometry(chromaKey(picture, s), s, parent), s, parent), s);
}

}  // namespace tolvane::playback::stages
