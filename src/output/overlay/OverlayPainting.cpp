/*
 * Paints overlay pictures with Qt and turns them into image recipes. Text blocks and Qt images are
 * drawn into premultiplied RGBA pixel buffers, and bars are cropped from constant colours.
 * placedAt moves a picture from top-left screen coordinates into the recipes' bottom-up ones.
 * fittedFont shrinks a font before textImage draws with it; without a QGuiApplication they return
 * the font unchanged and an empty image.
 */
#include "output/overlay/OverlayPainting.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace tolvane::output {

image::Image over(const image::Image& top, const image::Image& bottom) {
    if (top.isEmpty()) {
        return bottom;
    }
    if (bottom.isEmpty()) {
        return top;
    }
    return top.compositedOver(bottom);
}

image::Image placedAt(const image::Image& picture, double left, double top, double outputHeight) {
    if (picture.isEmpty()) {
        return picture;
    }
    const image::Rect& e = picture.extent();
    // A top edge measured downward becomes a bottom edge measured upward: on a 1080-high output, a
    // 100-high picture at top 20 gets its bottom at 960. The translation also cancels the
    // picture's own origin.
    const double bottom = outputHeight - top - e.height;
    return picture.transformed(image::AffineTransform::translation(left - e.x, bottom - e.y),
                               image::Sampling::nearest);
}

image::Image textImage(const QString& text, const TextStyle& style, int maxWidth, int maxHeight) {
    if (text.isEmpty() || !qGuiApp || maxWidth <= 0 || maxHeight <= 0) {
        return {};
    }
    const QFontMetricsF metrics(style.font);
    const QStringList lines = text.split(QLatin1Char('\n'));
    double widest = 0;
    for (const QString& line : lines) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    const int pad = std::max(0, style.padding);
    // The block is the widest line plus padding on both sides, capped by the limits; lines longer
    // than the cap are cut by the clip below.
    const int width = std::min(maxWidth, static_cast<int>(std::ceil(widest)) + 2 * pad);
    const int height = std::min(
        maxHeight, static_cast<int>(std::ceil(metrics.lineSpacing() * lines.size())) + 2 * pad);
    if (width <= 0 || height <= 0) {
        return {};
    }
    auto buffer = image::PixelBuffer::make(width, height, image::PixelFormat::rgba8, true);
    // Qt paints straight into the buffer the recipe takes over, so nothing is copied.
    QImage canvas(buffer->bytes.data(), width, height, static_cast<qsizetype>(buffer->bytesPerRow),
                  QImage::Format_RGBA8888_Premultiplied);
    // Fills every pixel, padding included, so the default transparent backing leaves the picture
    // clear around the glyphs.
    canvas.fill(style.backing);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(style.font);
        painter.setPen(style.color);
        painter.setClipRect(pad, pad, width - 2 * pad, height - 2 * pad);
        double baseline = pad + metrics.ascent();
        for (const QString& line : lines) {
            const double advance = metrics.horizontalAdvance(line);
            double x = pad;
            // Centred lines are centred on the full width, ignoring the padding; right-aligned
            // ones end at the right padding.
            if (style.alignment & Qt::AlignHCenter) {
                x = (width - advance) / 2;
            } else if (style.alignment & Qt::AlignRight) {
                x = width - pad - advance;
            }
            painter.drawText(QPointF(x, baseline), line);
            baseline += metrics.lineSpacing();
        }
    }
    return image::Image::fromPixels(std::move(buffer));
}

image::Image imageFromQImage(const QImage& picture) {
    if (picture.isNull()) {
        return {};
    }
    // Copied row by row so each row lands at the buffer's own bytesPerRow, whatever stride the
    // QImage uses.
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    auto buffer =
        image::PixelBuffer::make(rgba.width(), rgba.height(), image::PixelFormat::rgba8, true);
    const auto rowBytes = static_cast<std::size_t>(rgba.width()) * 4;
    for (int y = 0; y < rgba.height(); ++y) {
        std::memcpy(buffer->bytes.data() + y * buffer->bytesPerRow, rgba.constScanLine(y),
                    rowBytes);
    }
    return image::Image::fromPixels(std::move(buffer));
}

int nextSmallerFontSize(int size) {
    // For example, 40 becomes ceil(38.8) - 1 = 38, and 10 becomes ceil(9.7) - 1 = 9.
    return static_cast<int>(std::ceil(size * 0.97)) - 1;
}

namespace {

double widestLine(const QFont& font, const QString& text) {
    const QFontMetricsF metrics(font);
    double widest = 0;
    for (const QString& line : text.split(u'\n')) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    return widest;
}

}  // namespace

QFont fittedFont(const QFont& font, const QString& text, int maxWidth) {
    // A font sized in points reports a pixel size of -1 and is returned as it is.
    if (!qGuiApp || text.isEmpty() || font.pixelSize() <= 0) {
        return font;
    }
    // A line that fits with room to spare keeps its font; one that only just fits is made a
    // step smaller all the same, so the text never touches the edges.
    if (widestLine(font, text) < maxWidth) {
        return font;
    }
    QFont fitted = font;
    int size = font.pixelSize();
    do {
        // The floor of 1 matters only for a 1-pixel font, where the step would give 0; from sizes
        // of 7 or below exactly one step is taken.
        size = std::max(1, nextSmallerFontSize(size));
        fitted.setPixelSize(size);
    } while (widestLine(fitted, text) > maxWidth && size > 6);
    return fitted;
}

image::Image progressBarImage(const image::Rect& rect, double fraction, bool indeterminate,
                              double phase) {
    if (rect.isEmpty()) {
        return {};
    }
    const image::Image track =
        image::Image::constantColor({0.25f, 0.25f, 0.25f, 0.25f}).cropped(rect);
    const image::Image white = image::Image::constantColor({1, 1, 1, 1});
    image::Rect filled;
    if (indeterminate) {
        const double band = rect.width / 4;
        // Only the fractional part of the phase counts, so 1.3 moves like 0.3; an infinite or NaN
        // phase holds the band at the start.
        const double p = std::isfinite(phase) ? phase - std::floor(phase) : 0;
        // There and back again, so the band never jumps.
        const double travel = p < 0.5 ? p * 2 : (1 - p) * 2;
        // The band's left edge runs from the track's start to its end minus the band: on a
        // 400-wide track the band is 100, and phase 0.25 puts it 150 in.
        filled = {rect.x + std::round(travel * (rect.width - band)), rect.y, band, rect.height};
    } else {
        const double f = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
        filled = {rect.x, rect.y, rect.width * f, rect.height};
    }
    // A fraction of 0 gives an empty fill, so only the track is drawn.
    if (filled.isEmpty()) {
        return track;
    }
    return white.cropped(filled).compositedOver(track);
}

}  // namespace tolvane::output
