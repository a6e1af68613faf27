/*
 * Maps rectangles through affine transforms and builds, applies and inverts projective maps.
 * Homography::mapping sets up eight linear equations from four corner pairs and solves them with
 * solve8, fixing m[8] to 1.
 */
#include "image/Geometry.h"

namespace tolvane::image {

Rect AffineTransform::apply(const Rect& r) const {
    // Empty stays empty, and an infinite rectangle stays infinite instead of turning its infinite
    // corners into NaN.
    if (r.isEmpty()) {
        return {};
    }
    if (r.isInfinite()) {
        return Rect::infinite();
    }
    Point corners[4] = {
        {r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.maxX(), r.maxY()}, {r.minX(), r.maxY()}};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (Point c : corners) {
        Point q = apply(c);
        minX = std::min(minX, q.x);
        minY = std::min(minY, q.y);
        maxX = std::max(maxX, q.x);
        maxY = std::max(maxY, q.y);
    }
    // The box around the four mapped corners; fromEdges makes it empty when a collapsing transform
    // such as a zero scale gives it no width or height.
    return Rect::fromEdges(minX, minY, maxX, maxY);
}

namespace {

// Solves the 8x8 system of the square-to-quad map by Gaussian elimination with pivoting.
bool solve8(std::array<std::array<double, 9>, 8>& a, std::array<double, 8>& x) {
    for (int col = 0; col < 8; ++col) {
        int pivot = col;
        // Takes the row with the largest entry in this column as the pivot, to limit rounding
        // error.
        for (int r = col + 1; r < 8; ++r) {
            if (std::abs(a[r][col]) > std::abs(a[pivot][col])) {
                pivot = r;
            }
        }
        if (std::abs(a[pivot][col]) < 1e-12) {
            return false;
        }
        std::swap(a[col], a[pivot]);
        // Eliminates above the pivot as well as below it, so each row ends with a single unknown
        // and no back substitution is needed.
        for (int r = 0; r < 8; ++r) {
            if (r == col) {
                continue;
            }
            double f = a[r][col] / a[col][col];
            for (int k = col; k < 9; ++k) {
                a[r][k] -= f * a[col][k];
            }
        }
    }
    for (int i = 0; i < 8; ++i) {
        x[i] = a[i][8] / a[i][i];
    }
    return true;
}

}  // namespace

bool Homography::mapping(const Rect& from, const std::array<Point, 4>& to, Homography& out) {
    if (from.isEmpty() || from.isInfinite()) {
        return false;
    }
    const Point src[4] = {{from.minX(), from.minY()},
                          {from.maxX(), from.minY()},
                          {from.maxX(), from.maxY()},
                          {from.minX(), from.maxY()}};
    std::array<std::array<double, 9>, 8> a{};
    for (int i = 0; i < 4; ++i) {
        double x = src[i].x, y = src[i].y, u = to[i].x, v = to[i].y;
        // From u = (h0 x + h1 y + h2) / (h6 x + h7 y + 1) multiplied out; the next row does the
        // same for v.
        a[2 * i] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
        a[2 * i + 1] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
    }
    std::array<double, 8> h{};
    if (!solve8(a, h)) {
        return false;
    }
    out.m = {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], 1};
    return true;
}

bool Homography::apply(Point p, Point& out) const {
    double w = m[6] * p.x + m[7] * p.y + m[8];
    // Written so that NaN also fails, and points with w near zero or negative are rejected instead
    // of being mirrored.
    if (!(w > 1e-12)) {
        return false;
    }
    out = {(m[0] * p.x + m[1] * p.y + m[2]) / w, (m[3] * p.x + m[4] * p.y + m[5]) / w};
    return true;
}

bool Homography::inverted(Homography& out) const {
    const auto& a = m;
    double c0 = a[4] * a[8] - a[5] * a[7];
    double c1 = a[5] * a[6] - a[3] * a[8];
    double c2 = a[3] * a[7] - a[4] * a[6];
    double det = a[0] * c0 + a[1] * c1 + a[2] * c2;
    // A determinant this small is treated as singular.
    if (std::abs(det) < 1e-18) {
        return false;
    }
    out.m = {c0 / det, (a[2] * a[7] - a[1] * a[8]) / det, (a[1] * a[5] - a[2] * a[4]) / det,
             c1 / det, (a[0] * a[8] - a[2] * a[6]) / det, (a[2] * a[3] - a[0] * a[5]) / det,
             c2 / det, (a[1] * a[6] - a[0] * a[7]) / det, (a[0] * a[4] - a[1] * a[3]) / det};
    // Dividing the adjugate by the determinant keeps w = 1 / w_forward, so points of the
    // visible quad keep a positive w through the inverse too.
    return true;
}

}  // namespace tolvane::image
