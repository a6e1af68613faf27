#include "output/render/RasterPicture.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "image/cpu/ReferenceRenderer.h"

namespace tolvane::output {

namespace {

// Rows evaluated at a time: bounds the float raster of a very wide window, at the price of
// evaluating a blur's reach again for each band.
constexpr int kBandRows = 256;

uchar toByte(float v) {
    if (!(v > 0.0f)) {  // NaN as well
        return 0;
    }
    return static_cast<uchar>(std::lround(std::min(v, 1.0f) * 255.0f));
}

}  // namespace

QImage rasterPicture(const image::Image& image, int width, int height) {
    QImage picture(width, height, QImage::Format_RGBX8888);
    if (picture.isNull()) {
        return picture;
    }
    picture.fill(Qt::black);
    try {
        for (int bottom = 0; bottom < height; bottom += kBandRows) {
            const int rows = std::min(kBandRows, height - bottom);
            const image::FloatRaster band = image::cpu::renderReference(
                image, {0, static_cast<double>(bottom), static_cast<double>(width),
                        static_cast<double>(rows)});
            if (band.width != width || band.height != rows) {
                return picture;
            }
            for (int row = 0; row < rows; ++row) {
                // The raster counts rows from the bottom, the picture from the top.
                uchar* line = picture.scanLine(height - 1 - (bottom + row));
                for (int x = 0; x < width; ++x) {
                    const image::Rgba c = band.at(x, row);
                    line[x * 4 + 0] = toByte(c.r);
                    line[x * 4 + 1] = toByte(c.g);
                    line[x * 4 + 2] = toByte(c.b);
                    line[x * 4 + 3] = 255;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        // A recipe too large to evaluate in memory leaves what was done over black.
    }
    return picture;
}

}  // namespace tolvane::output
