#include "image/PixelBuffer.h"

namespace tolvane::image {

std::size_t bytesPerPixel(PixelFormat f) {
    switch (f) {
        case PixelFormat::bgra8:
        case PixelFormat::rgba8:
            return 4;
        case PixelFormat::rgba16:
        case PixelFormat::rgba16f:
            return 8;
    }
    return 4;
}

std::shared_ptr<PixelBuffer> PixelBuffer::make(int width, int height, PixelFormat format,
                                               bool premultiplied) {
    auto b = std::make_shared<PixelBuffer>();
    b->width = width;
    b->height = height;
    b->format = format;
    b->premultiplied = premultiplied;
    b->bytesPerRow = static_cast<std::size_t>(width) * bytesPerPixel(format);
    b->bytes.assign(b->bytesPerRow * static_cast<std::size_t>(height), 0);
    return b;
}

bool PixelBuffer::isValid() const {
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768) {
        return false;
    }
    std::size_t row = static_cast<std::size_t>(width) * bytesPerPixel(format);
    if (bytesPerRow < row || bytesPerRow % bytesPerPixel(format) != 0) {
        return false;
    }
    return bytes.size() >= bytesPerRow * static_cast<std::size_t>(height - 1) + row;
}

bool YuvFrame::isValid() const {
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768) {
        return false;
    }
    const std::size_t sample = layout == YuvLayout::planar420_10 ? 2 : 1;
    struct Need {
        std::size_t rowBytes;
        int rows;
    };
    std::vector<Need> needs;
    needs.push_back({static_cast<std::size_t>(width) * sample, height});
    if (layout == YuvLayout::nv12) {
        needs.push_back({static_cast<std::size_t>(chromaWidth()) * 2, chromaHeight()});
    } else {
        needs.push_back({static_cast<std::size_t>(chromaWidth()) * sample, chromaHeight()});
        needs.push_back({static_cast<std::size_t>(chromaWidth()) * sample, chromaHeight()});
    }
    if (planes.size() != needs.size()) {
        return false;
    }
    for (std::size_t i = 0; i < needs.size(); ++i) {
        const auto& p = planes[i];
        if (p.bytesPerRow < needs[i].rowBytes || p.bytesPerRow % sample != 0) {
            return false;
        }
        if (p.bytes.size() <
            p.bytesPerRow * static_cast<std::size_t>(needs[i].rows - 1) + needs[i].rowBytes) {
            return false;
        }
    }
    return true;
}

YuvConversion yuvConversion(YuvMatrix matrix, YuvRange range, bool tenBit) {
    double kr = 0.2126, kb = 0.0722;  // BT.709
    if (matrix == YuvMatrix::bt601) {
        kr = 0.299;
        kb = 0.114;
    } else if (matrix == YuvMatrix::bt2020) {
        kr = 0.2627;
        kb = 0.0593;
    }
    const double kg = 1 - kr - kb;
    // Code values are normalised by the full code range (255 or 1023), so the limited-range
    // offsets and spans are expressed in that unit.
    const double maxCode = tenBit ? 1023.0 : 255.0;
    const double scale = tenBit ? 4.0 : 1.0;
    double yOff = 0, ySpan = 1, cOff = (tenBit ? 512.0 : 128.0) / maxCode, cSpan = 1;
    if (range == YuvRange::limited) {
        yOff = 16.0 * scale / maxCode;
        ySpan = 219.0 * scale / maxCode;
        cSpan = 224.0 * scale / maxCode;
    } else {
        ySpan = 1.0;
        cSpan = 1.0;
    }
    const double ys = 1.0 / ySpan, cs = 1.0 / cSpan;
    YuvConversion c{};
    c.yOffset = static_cast<float>(yOff);
    c.cOffset = static_cast<float>(cOff);
    const double rCr = 2 * (1 - kr), bCb = 2 * (1 - kb);
    const double gCb = -bCb * kb / kg, gCr = -rCr * kr / kg;
    double m[3][3] = {{ys, 0, rCr * cs}, {ys, gCb * cs, gCr * cs}, {ys, bCb * cs, 0}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            c.m[i][j] = static_cast<float>(m[i][j]);
        }
    }
    return c;
}

}  // namespace tolvane::image
