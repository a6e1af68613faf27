#pragma once

#include <cstddef>
#include <functional>

namespace tolvane::model {

// A layer's box, in units of half the parent's shorter side, measured from the parent's centre
// (x to the right, y downward). The default is a centred square whose side is half the shorter
// side.
struct LayerRect {
    double top = -0.5;
    double left = -0.5;
    double bottom = 0.5;
    double right = 0.5;

    static constexpr LayerRect defaultValue() { return {}; }
    bool operator==(const LayerRect&) const = default;
};

// A four-corner quad in fractions of the parent rectangle (y downward). The default is the
// unit square, the untransformed quad.
struct LayerPlane {
    struct Point {
        double x = 0;
        double y = 0;
        bool operator==(const Point&) const = default;
    };

    Point topLeft{0, 0};
    Point topRight{1, 0};
    Point bottomLeft{0, 1};
    Point bottomRight{1, 1};

    static constexpr LayerPlane defaultValue() { return {}; }
    bool operator==(const LayerPlane&) const = default;
};

namespace detail {
inline void hashCombine(std::size_t& seed, double v) {
    seed ^= std::hash<double>{}(v) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
}  // namespace detail

}  // namespace tolvane::model

template <>
struct std::hash<tolvane::model::LayerRect> {
    std::size_t operator()(const tolvane::model::LayerRect& r) const noexcept {
        std::size_t seed = 0;
        for (double v : {r.top, r.left, r.bottom, r.right}) {
            tolvane::model::detail::hashCombine(seed, v);
        }
        return seed;
    }
};

template <>
struct std::hash<tolvane::model::LayerPlane::Point> {
    std::size_t operator()(const tolvane::model::LayerPlane::Point& p) const noexcept {
        std::size_t seed = 0;
        tolvane::model::detail::hashCombine(seed, p.x);
        tolvane::model::detail::hashCombine(seed, p.y);
        return seed;
    }
};

template <>
struct std::hash<tolvane::model::LayerPlane> {
    std::size_t operator()(const tolvane::model::LayerPlane& q) const noexcept {
        std::size_t seed = 0;
        for (const auto& p : {q.topLeft, q.topRight, q.bottomLeft, q.bottomRight}) {
            tolvane::model::detail::hashCombine(seed, p.x);
            tolvane::model::detail::hashCombine(seed, p.y);
        }
        return seed;
    }
};
