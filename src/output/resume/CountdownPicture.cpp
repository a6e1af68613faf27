/*
 * Draws one countdown step as vector art with QPainter: a white disc with a digit's strokes erased
 * from it, or eight white rays. paint fits the art into the largest square centred in a box.
 * render makes a transparent square image, applies the animation's scale about its centre and its
 * opacity, and then calls paint.
 */
#include "output/resume/CountdownPicture.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace tolvane::output {

namespace {

// Each digit as strokes in a unit box, y downwards.
QPainterPath digitStrokes(int digit) {
    // Some control points lie outside the unit box, so a curve's peak reaches about the box edge.
    // For the top of 2, the curve's midpoint is at y = 0.125·0.28 + 0.75·(−0.08) + 0.125·0.28 =
    // 0.01.
    QPainterPath p;
    switch (digit) {
        case 1:
            p.moveTo(0.25, 0.2);
            p.lineTo(0.55, 0);
            p.lineTo(0.55, 1);
            p.moveTo(0.25, 1);
            p.lineTo(0.85, 1);
            break;
        case 2:
            p.moveTo(0.1, 0.28);
            p.cubicTo(0.1, -0.08, 0.9, -0.08, 0.9, 0.28);
            p.cubicTo(0.9, 0.52, 0.1, 0.72, 0.1, 1);
            p.lineTo(0.9, 1);
            break;
        case 3:
            p.moveTo(0.12, 0.14);
            p.cubicTo(0.3, -0.06, 0.9, -0.04, 0.86, 0.25);
            p.cubicTo(0.82, 0.44, 0.6, 0.48, 0.4, 0.48);
            p.cubicTo(0.7, 0.48, 0.94, 0.6, 0.9, 0.78);
            p.cubicTo(0.84, 1.06, 0.24, 1.06, 0.1, 0.86);
            break;
        case 4:
            p.moveTo(0.68, 1);
            p.lineTo(0.68, 0);
            p.lineTo(0.08, 0.7);
            p.lineTo(0.94, 0.7);
            break;
        case 5:
            p.moveTo(0.86, 0);
            p.lineTo(0.2, 0);
            p.lineTo(0.14, 0.46);
            p.cubicTo(0.36, 0.34, 0.92, 0.34, 0.9, 0.7);
            p.cubicTo(0.86, 1.06, 0.24, 1.06, 0.1, 0.86);
            break;
        // Any other digit gets an empty path, so its disc is drawn whole.
        default:
            break;
    }
    return p;
}

// A 200×100 box gives a 100×100 square at x 50, y 0.
QRectF squareIn(const QRectF& box) {
    const double side = std::min(box.width(), box.height());
    return QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
}

}  // namespace

std::optional<CountdownPicture> CountdownPicture::forCounter(int counter) {
    // Negative counters and counters above highestDigit give no picture.
    if (counter < 0 || counter > highestDigit) {
        return std::nullopt;
    }
    return CountdownPicture(counter);
}

void CountdownPicture::paint(QPainter& painter, const QRectF& box) const {
    const QRectF square = squareIn(box);
    // A box with no width or height draws nothing.
    if (square.isEmpty()) {
        return;
    }
    // The antialiasing hint and the pens set below stay out of the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (isRays()) {
        paintRays(painter, square);
    } else {
        paintCircledDigit(painter, square);
    }
    painter.restore();
}

// A white disc with the digit cut out of it, so that what plays behind shows through the
// digit.
void CountdownPicture::paintCircledDigit(QPainter& painter, const QRectF& box) const {
    const double side = box.width();
    const QPointF centre = box.center();
    const double radius = side * 0.45;

    // The disc gets its own transparent layer so that erasing the digit clears only the disc and
    // not what the caller's painter already shows. The side is rounded up, with at least one
    // pixel.
    QImage layer(std::max(1, static_cast<int>(std::ceil(side))),
                 std::max(1, static_cast<int>(std::ceil(side))),
                 QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter disc(&layer);
        disc.setRenderHint(QPainter::Antialiasing);
        disc.setPen(Qt::NoPen);
        disc.setBrush(Qt::white);
        const QPointF local(side / 2, side / 2);
        disc.drawEllipse(local, radius, radius);

        // The digit box is 0.42 of the side high and 0.62 as wide as it is high: side 100 gives
        // 26.04 × 42, centred.
        const double height = side * 0.42;
        const double width = height * 0.62;
        QTransform toBox;
        toBox.translate(local.x() - width / 2, local.y() - height / 2);
        toBox.scale(width, height);
        QPen pen(Qt::black, side * 0.075, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        // DestinationOut with an opaque pen sets alpha to zero wherever a stroke lands.
        disc.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        disc.setPen(pen);
        disc.setBrush(Qt::NoBrush);
        disc.drawPath(toBox.map(digitStrokes(counter_)));
    }
    // The layer is placed at the square's top-left corner; rounding up can make it extend up to
    // one pixel right and down.
    painter.drawImage(QPointF(centre.x() - side / 2, centre.y() - side / 2), layer);
}

void CountdownPicture::paintRays(QPainter& painter, const QRectF& box) const {
    constexpr int rayCount = 8;
    const double side = box.width();
    const QPointF centre = box.center();
    const double inner = side * 0.2;
    const double outer = side * 0.45;
    painter.setPen(QPen(Qt::white, side * 0.07, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < rayCount; ++i) {
        // The rays are 45° apart, the first pointing right. Each runs from 0.2 to 0.45 of the side
        // away from the centre, leaving the middle open.
        const double angle = 2 * std::numbers::pi * i / rayCount;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(centre + direction * inner, centre + direction * outer);
    }
}

QImage CountdownPicture::render(int side, double scale, double opacity) const {
    // A side of zero or less gives a null image.
    if (side <= 0) {
        return {};
    }
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The negated comparisons also catch NaN, so zero, negative or NaN values leave the image
    // transparent.
    if (!(opacity > 0) || !(scale > 0)) {
        return image;
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(std::min(opacity, 1.0));
    const double half = side / 2.0;
    // Scales about the image centre. With side 100 and scale 1.15, corner (0,0) maps to
    // (−7.5,−7.5), so a grown picture is cropped at the edges.
    painter.translate(half, half);
    painter.scale(scale, scale);
    painter.translate(-half, -half);
    paint(painter, QRectF(0, 0, side, side));
    return image;
}

}  // namespace tolvane::output
