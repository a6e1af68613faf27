#pragma once

#include <optional>

class QImage;
class QPainter;
class QRectF;

namespace tolvane::output {

// What the resume countdown shows for one counter value: a circled digit from 5 down to 1,
// then a burst of rays. Drawn from strokes, so it needs no font and looks the same everywhere.
class CountdownPicture {
  public:
    static constexpr int highestDigit = 5;

    // The picture of a counter value: none from 6 on (and below 0).
    static std::optional<CountdownPicture> forCounter(int counter);

    bool isRays() const { return counter_ == 0; }
    // 1 to 5; 0 for the rays.
    int counter() const { return counter_; }

    // Draws into `box` (kept square, centred) with the painter's current opacity.
    void paint(QPainter& painter, const QRectF& box) const;

    // A transparent `side` x `side` image with the picture scaled about its centre and faded;
    // a null image for a side of 0 or less.
    QImage render(int side, double scale, double opacity) const;

  private:
    explicit CountdownPicture(int counter) : counter_(counter) {}
    void paintCircledDigit(QPainter& painter, const QRectF& box) const;
    void paintRays(QPainter& painter, const QRectF& box) const;

    int counter_;
};

}  // namespace tolvane::output
