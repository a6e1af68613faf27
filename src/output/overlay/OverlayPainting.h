#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QImage;

#include "image/Image.h"

namespace tolvane::output {

// `top` over `bottom`, skipping whichever is empty.
image::Image over(const image::Image& top, const image::Image& bottom);

// Output positions are given as people read a screen: x to the right and y downward from the
// top-left corner, in output pixels. Recipes count y upward from the bottom.
image::Image placedAt(const image::Image& picture, double left, double top, double outputHeight);

struct TextStyle {
    QFont font;
    QColor color = Qt::white;
    QColor backing = Qt::transparent;  // filled behind the text block, padding included
    int padding = 0;
    Qt::Alignment alignment = Qt::AlignHCenter;  // of the lines within the block
};

// The lines of `text` (split at "\n") drawn with QPainter into a picture just large enough for
// them, at (0, 0) in its own coordinates; lines wider than `maxWidth` are clipped. Empty for
// empty text, and where the process has no QGuiApplication (Qt has no fonts without one).
image::Image textImage(const QString& text, const TextStyle& style, int maxWidth, int maxHeight);

// `font` (sized in pixels) made smaller, a step at a time, until the widest line of `text`
// (split at "\n") fits in `maxWidth` pixels or the size has come down to 6: a long name shrinks
// instead of being cut off. Each step takes 3 % and one pixel more off.
QFont fittedFont(const QFont& font, const QString& text, int maxWidth);
int nextSmallerFontSize(int size);

// A picture painted with Qt, as a recipe source of its size at (0, 0). Empty for a null image.
image::Image imageFromQImage(const QImage& picture);

// A horizontal bar in `rect` (output pixels, y upward): a faint track, and the part of it a
// fraction (clamped to 0...1; not a number counts as 0) fills. Indeterminate: a band a quarter
// of the track wide moves along it with `phase` (0...1).
image::Image progressBarImage(const image::Rect& rect, double fraction, bool indeterminate,
                              double phase);

}  // namespace tolvane::output
