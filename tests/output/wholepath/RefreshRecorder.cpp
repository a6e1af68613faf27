#include "output/wholepath/RefreshRecorder.h"

#include "output/render/RasterPicture.h"

namespace tolvane::output::testing {

QImage sampledRow(const image::Image& picture, QSize size, int columns) {
    // Scaled down to one pixel per column and one row, each pixel's centre falls on the
    // centre of its column in the middle row.
    const image::Image scaled = picture.transformed(image::AffineTransform::scale(
        static_cast<double>(columns) / size.width(), 1.0 / size.height()));
    return rasterPicture(scaled, columns, 1);
}

}  // namespace tolvane::output::testing
