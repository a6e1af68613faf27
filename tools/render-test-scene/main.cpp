// Renders a fixed test scene with the GL renderer on a headless context and writes it to a PNG
// file, so that the look of the image pipeline can be checked by eye.
//
// Usage: render-test-scene [output.png] [--reference]
//   --reference renders with the CPU reference evaluator instead of GL.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "PngWriter.h"
#include "image/ChromaKey.h"
#include "image/ImageHelpers.h"
#include "image/cpu/ReferenceRenderer.h"
#include "image/gl/GlRenderer.h"
#include "image/gl/HeadlessGlContext.h"

using namespace tolvane::image;

namespace {

constexpr int kW = 640, kH = 360;

std::shared_ptr<PixelBuffer> gradient(int w, int h) {
    auto b = PixelBuffer::make(w, h, PixelFormat::rgba8);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &b->bytes[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(40 + 180 * x / w);
            p[1] = static_cast<std::uint8_t>(60 + 120 * y / h);
            p[2] = static_cast<std::uint8_t>(200 - 150 * x / w);
            p[3] = 255;
        }
    }
    return b;
}

// An orange disc with a white rim in front of a green screen.
std::shared_ptr<PixelBuffer> greenScreen(int w, int h) {
    auto b = PixelBuffer::make(w, h, PixelFormat::bgra8);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double d = std::hypot(x - w / 2.0, y - h / 2.0) / (h * 0.4);
            std::uint8_t rgb[3] = {30, 200, 40};
            if (d < 0.85) {
                rgb[0] = 240, rgb[1] = 140, rgb[2] = 30;
            } else if (d < 1.0) {
                rgb[0] = rgb[1] = rgb[2] = 245;
            }
            std::uint8_t* p = &b->bytes[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = rgb[2], p[1] = rgb[1], p[2] = rgb[0], p[3] = 255;
        }
    }
    return b;
}

std::shared_ptr<PixelBuffer> checker(int w, int h, int cell) {
    auto b = PixelBuffer::make(w, h, PixelFormat::rgba8);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool on = ((x / cell) + (y / cell)) % 2 == 0;
            std::uint8_t* p = &b->bytes[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = on ? 250 : 20, p[1] = on ? 230 : 40, p[2] = on ? 60 : 160, p[3] = 255;
        }
    }
    return b;
}

Image testScene() {
    const Rect frame{0, 0, kW, kH};
    Image scene = Image::constantColor({0, 0, 0, 1});
    // Background picture, warmed up a little (colour shift in linear light).
    Image background = Image::fromPixels(gradient(kW, kH));
    background = applyingTemperatureAndTint(background.toLinearSrgb(), 1500, 0).fromLinearSrgb();
    scene = background.compositedOver(scene);
    // A checkerboard multiplied over the left half.
    Image board = Image::fromPixels(checker(kW / 2 - 40, kH - 80, 20))
                      .transformed(AffineTransform::translation(20, 40));
    scene = board.blended(BlendMode::multiply, scene);
    // The keyed disc, scaled down, on the right, with a soft drop shadow.
    Image disc = applyingChromaKey(Image::fromPixels(greenScreen(320, 240)), ChromaKeyColor::green)
                     .transformed(AffineTransform::scale(0.75, 0.75)
                                      .then(AffineTransform::translation(kW / 2.0 + 60, 80)));
    scene = addingShadow(disc, {0, 0, 0, 0.5f}, 6, 8, -8).compositedOver(scene);
    // A blurred, half-transparent stripe across the bottom.
    Image stripe = constantColor(1, 1, 1, 0.6f).cropped({40, 20, kW - 80, 24}).gaussianBlurred(6);
    scene = stripe.blended(BlendMode::screen, scene);
    // The output's final curve: a gentle lift of the blacks and a slight blue gamma.
    FinalColorParameters curve{{1, 1, 0.9f}, {0.95f, 0.95f, 0.95f}, {0.03f, 0.03f, 0.03f}};
    return scene.cropped(frame).finalColor(curve);
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = "test-scene.png";
    bool reference = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reference") == 0) {
            reference = true;
        } else {
            path = argv[i];
        }
    }
    const Image scene = testScene();
    FloatRaster raster;
    if (reference) {
        raster = cpu::renderReference(scene, {0, 0, kW, kH});
    } else {
        std::string error;
        auto context = gl::HeadlessGlContext::create(error);
        if (!context) {
            std::fprintf(stderr, "no GL context: %s\n", error.c_str());
            return 1;
        }
        gl::GlRenderer renderer;
        raster = renderer.renderToRaster(scene, {0, 0, kW, kH});
        if (raster.rgba.empty()) {
            std::fprintf(stderr, "render failed: %s\n", renderer.lastError().c_str());
            return 1;
        }
        std::printf("GL renderer: %s, %d passes, %d uploads\n", context->renderer().c_str(),
                    renderer.lastStats().passes, renderer.lastStats().uploads);
    }
    std::string error;
    if (!writePng(raster, path, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %s (%d x %d)\n", path.c_str(), raster.width, raster.height);
    return 0;
}
