#include "output/render/RasterPicture.h"

#include <algorithm>
#include <cmath>

#include "image/cpu/ReferenceRenderer.h"

namespace tolvane::output {

namespace {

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
    const image::FloatRaster raster = image::cpu::renderReference(
        image, {0, 0, static_cast<double>(width), static_cast<double>(height)});
    if (raster.width != width || raster.height != height) {
        return picture;
    }
    for (int row = 0; row < height; ++row) {
        // The raster counts rows from the bottom, the picture from the top.
        uchar* line = picture.scanLine(height - 1 - row);
        for (int x = 0; x < width; ++x) {
            const image::Rgba c = raster.at(x, row);
            line[x * 4 + 0] = toByte(c.r);
            line[x * 4 + 1] = toByte(c.g);
            line[x * 4 + 2] = toByte(c.b);
            line[x * 4 + 3] = 255;
        }
    }
    return picture;
}

}  // namespace tolvane::output
