/*
 * Builds colour cubes that key out green or blue and applies them to images. Each grid colour goes
 * to HSV, and its hue band gives a key factor that scales its saturation and, through brightness
 * and saturation ramps, its alpha. The cube of each key is kept in function statics, and
 * applyingChromaKey runs the image through it and then limits the result to the input's extent.
 */
#include "image/ChromaKey.h"

#include <algorithm>

#include "image/ColorMath.h"

namespace tolvane::image {

namespace {

struct Band {
    double q;
    double hue;
};

// Key factor and new hue; the band limits and split points are computed in double precision
// on purpose (0.33499999999999996, 0.6499999999999999, 0.7999999999999999).
Band keyBand(ChromaKeyColor key, double h) {
    const double lo = key == ChromaKeyColor::green ? 0.15 : 0.5;
    const double core = key == ChromaKeyColor::green ? 0.25 : 0.6;
    const double hi = key == ChromaKeyColor::green ? 0.42 : 0.7;
    const double top = key == ChromaKeyColor::green ? 0.52 : 0.7 + 0.1;
    // Green examples: hue 0.2 gives factor 1 - 0.05/0.1 = 0.5 and hue 0.15. Hue 0.3 gives factor 0
    // and snaps to 0.25, since it lies below the split. Hue 0.47 gives 0.5 and hue 0.52. Hues
    // outside 0.15...0.52 keep factor 1 and their own hue.
    if (h >= lo && h <= core) {
        return {1 - (h - lo) / 0.1, lo};
    }
    if (h > core && h <= hi) {
        return {0, h < (core + hi) / 2 ? core : hi};
    }
    if (h > hi && h <= top) {
        return {(h - hi) / 0.1, top};
    }
    return {1, h};
}

}  // namespace

std::array<double, 4> chromaKeyMapping(ChromaKeyColor key, double r, double g, double b) {
    const auto hsv = color::rgbToHsvD(r, g, b);
    const double h = hsv[0], s = hsv[1], v = hsv[2], a = 1;
    const Band band = keyBand(key, h);
    const double q = band.q;
    double brightnessFactor;
    // Colours with value up to 0.2 keep full alpha, ramping to the key factor by 0.4, and the same
    // ramp on saturation follows. Example: factor 0, value 0.3 and saturation 0.5 give 0.5, then
    // alpha 0.5.
    if (v >= 0 && v <= 0.2) {
        brightnessFactor = 1;
    } else if (v > 0.2 && v <= 0.4) {
        double t = (v - 0.2) / 0.2;
        brightnessFactor = q * t + (1 - t);
    } else {
        brightnessFactor = q;
    }
    double alphaFactor;
    if (s >= 0 && s <= 0.2) {
        alphaFactor = 1;
    } else if (s > 0.2 && s <= 0.4) {
        double t = (s - 0.2) / 0.2;
        alphaFactor = brightnessFactor * t + (1 - t);
    } else {
        alphaFactor = brightnessFactor;
    }
    // Saturation is scaled by the factor, so a fully keyed colour turns grey at its own value.
    const auto rgb = color::hsvToRgbD(band.hue, q * s, v);
    return {rgb[0], rgb[1], rgb[2], alphaFactor * a};
}

std::shared_ptr<ColorCube> makeChromaKeyCube(ChromaKeyColor key) {
    constexpr int n = kChromaKeyCubeDimension;
    auto cube = std::make_shared<ColorCube>();
    cube->dimension = n;
    cube->entries.reserve(static_cast<std::size_t>(n) * n * n * 4);
    for (int k = 0; k < n; ++k) {
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                // 63 is the dimension less one. Blue in the outer loop and red in the inner loop
                // give the red-fastest order ColorCube expects.
                auto m = chromaKeyMapping(key, i / 63.0, j / 63.0, k / 63.0);
                // The hue arithmetic leaves rounding residue such as -1e-16 where a channel
                // is 0; the table holds colours.
                for (int c = 0; c < 3; ++c) {
                    cube->entries.push_back(static_cast<float>(std::max(m[c], 0.0) * m[3]));
                }
                cube->entries.push_back(static_cast<float>(m[3]));
            }
        }
    }
    cube->nonNegative = cube->entriesAreNonNegative();
    return cube;
}

std::shared_ptr<const ColorCube> chromaKeyCube(ChromaKeyColor key) {
    // Both statics sit on every call's path, so the first call builds both cubes, once, even when
    // calls arrive concurrently.
    static const std::shared_ptr<const ColorCube> green = makeChromaKeyCube(ChromaKeyColor::green);
    static const std::shared_ptr<const ColorCube> blue = makeChromaKeyCube(ChromaKeyColor::blue);
    return key == ChromaKeyColor::green ? green : blue;
}

Image applyingChromaKey(const Image& image, ChromaKeyColor key) {
    if (image.isEmpty()) {
        return image;
    }
    Image keyed = image.colorCube(chromaKeyCube(key));
    // An opaque rectangle of the input's extent, composited destination-in with the keyed image,
    // confines the result to that extent.
    Image mask = Image::constantColor({0, 0, 0, 1}).cropped(image.extent());
    return mask.composited(CompositeOp::destinationIn, keyed);
}

}  // namespace tolvane::image
