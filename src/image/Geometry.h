#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tolvane::image {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// Working-space rectangle, y upward. An infinite rectangle has infinite width and height and
// origin at minus infinity; it stands for the extent of generators and clamped images.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static Rect infinite() {
        constexpr double inf = std::numeric_limits<double>::infinity();
        return {-inf, -inf, inf, inf};
    }
    static Rect fromEdges(double minX, double minY, double maxX, double maxY) {
        // Written to reject NaN edges as well as inverted ones.
        if (!(maxX > minX) || !(maxY > minY)) {
            return {};
        }
        return {minX, minY, maxX - minX, maxY - minY};
    }

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return std::isinf(width) ? width : x + width; }
    double maxY() const { return std::isinf(height) ? height : y + height; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    bool isInfinite() const { return std::isinf(width) || std::isinf(height); }
    bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }

    Rect intersection(const Rect& o) const {
        if (isEmpty() || o.isEmpty()) {
            return {};
        }
        return fromEdges(std::max(minX(), o.minX()), std::max(minY(), o.minY()),
                         std::min(maxX(), o.maxX()), std::min(maxY(), o.maxY()));
    }
    Rect united(const Rect& o) const {
        if (isEmpty()) {
            return o;
        }
        if (o.isEmpty()) {
            return *this;
        }
        return fromEdges(std::min(minX(), o.minX()), std::min(minY(), o.minY()),
                         std::max(maxX(), o.maxX()), std::max(maxY(), o.maxY()));
    }
    Rect insetBy(double dx, double dy) const {
        if (isEmpty()) {
            return {};
        }
        return fromEdges(minX() + dx, minY() + dy, maxX() - dx, maxY() - dy);
    }
    // Smallest rectangle on the integer grid that holds this one.
    Rect integral() const {
        if (isEmpty() || isInfinite()) {
            return isEmpty() ? Rect{} : *this;
        }
        return fromEdges(std::floor(minX()), std::floor(minY()), std::ceil(maxX()),
                         std::ceil(maxY()));
    }
    bool operator==(const Rect&) const = default;
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty (the usual 2-D graphics convention).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(double radians) {
        double s = std::sin(radians), co = std::cos(radians);
        return {co, s, -s, co, 0, 0};
    }

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The transform that applies `this` first and `next` after it.
    AffineTransform then(const AffineTransform& n) const {
        return {a * n.a + b * n.c, a * n.b + b * n.d,          c * n.a + d * n.c,
                c * n.b + d * n.d, tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
    }
    double determinant() const { return a * d - b * c; }
    bool isInvertible() const { return std::abs(determinant()) > 1e-12; }
    AffineTransform inverted() const {
        double det = determinant();
        return {
            d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    Rect apply(const Rect& r) const;
    bool operator==(const AffineTransform&) const = default;
};

// Projective map of the plane, row-major 3x3: (x, y, 1) -> (X / W, Y / W).
struct Homography {
    std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};

    // The map that sends the corners of `from` (bottom left, bottom right, top right, top left)
    // onto the four given points. Returns false when the points are degenerate.
    static bool mapping(const Rect& from, const std::array<Point, 4>& to, Homography& out);

    // Returns false when the point falls on or behind the line at infinity.
    bool apply(Point p, Point& out) const;
    bool inverted(Homography& out) const;
};

}  // namespace tolvane::image
