/*
 * Evaluates and bakes colour looks, which are chains of colour steps copied from image nodes. A
 * look can report whether it changes colour, whether it works per channel, and an estimated cost,
 * and apply runs its steps in order on one colour. bakeLook samples apply on a 33- and then a
 * 65-point cube and measures the worst error against exact evaluation at cell centres and at
 * scattered points. bakeChannelTable does the same along the grey axis for a one-dimensional
 * table. Either result is kept only when its worst error is within the given bound.
 */
#include "image/ColorLook.h"

#include <algorithm>
#include <cmath>

#include "image/HalfFloat.h"

namespace tolvane::image {

// These are the six kinds apply evaluates; apply passes any other kind through unchanged.
bool isColorStep(NodeKind kind) {
    switch (kind) {
        case NodeKind::toLinear:
        case NodeKind::fromLinear:
        case NodeKind::channelGain:
        case NodeKind::vibrance:
        case NodeKind::colorControls:
        case NodeKind::finalColor:
            return true;
        default:
            return false;
    }
}

ColorStep ColorStep::of(const Node& n) {
    ColorStep s;
    s.kind = n.kind;
    s.values = n.values;
    s.finalColor = n.finalColor;
    return s;
}

bool ColorLook::changesColour() const {
    // A look made only of linear-light conversions and identity final colours counts as no change.
    return std::any_of(steps.begin(), steps.end(), [](const ColorStep& s) {
        return s.kind != NodeKind::toLinear && s.kind != NodeKind::fromLinear &&
               !(s.kind == NodeKind::finalColor && s.finalColor.isIdentity());
    });
}

bool ColorLook::perChannel() const {
    // Steps other than vibrance and colour controls count as per-channel; vibrance does only at
    // amount 0, and colour controls only with first value 1. A per-channel look is fully described
    // by its response to greys, which is all bakeChannelTable samples.
    return std::all_of(steps.begin(), steps.end(), [](const ColorStep& s) {
        switch (s.kind) {
            case NodeKind::vibrance:
                return s.values[0] == 0;
            case NodeKind::colorControls:
                return s.values[0] == 1;
            default:
                return true;
        }
    });
}

float ColorLook::computeCost() const {
    // Copies of a 1080p frame each step adds on Mesa's software rasteriser (measured).
    float cost = 0;
    for (const ColorStep& s : steps) {
        switch (s.kind) {
            case NodeKind::toLinear:
                cost += 0.4f;
                break;
            case NodeKind::fromLinear:
                cost += 0.55f;
                break;
            case NodeKind::channelGain:
                cost += 0.05f;
                break;
            case NodeKind::vibrance:
                cost += 0.45f;
                break;
            case NodeKind::colorControls:
                cost += 0.2f;
                break;
            case NodeKind::finalColor:
                // Example: toLinear, channelGain and fromLinear together cost 0.4 + 0.05 + 0.55 =
                // 1.0.
                cost += s.finalColor.isIdentity() ? 0.1f : 0.65f;
                break;
            default:
                break;
        }
    }
    return cost;
}

color::Vec3 ColorLook::apply(color::Vec3 u) const {
    for (const ColorStep& s : steps) {
        // Each step reads the previous step's output as an opaque colour, so the order of steps
        // matters.
        const Rgba c{u[0], u[1], u[2], 1};
        const auto f = [&](int i) { return static_cast<float>(s.values[i]); };
        Rgba out = c;
        switch (s.kind) {
            case NodeKind::toLinear:
                out = {color::srgbToLinear(c.r), color::srgbToLinear(c.g), color::srgbToLinear(c.b),
                       1};
                break;
            case NodeKind::fromLinear:
                out = {color::linearToSrgb(c.r), color::linearToSrgb(c.g), color::linearToSrgb(c.b),
                       1};
                break;
            case NodeKind::channelGain:
                out = color::applyGains(c, {f(0), f(1), f(2)});
                break;
            case NodeKind::vibrance:
                out = color::vibrance(c, f(0));
                break;
            case NodeKind::colorControls:
                out = color::colorControls(c, f(0), f(1), f(2));
                break;
            case NodeKind::finalColor:
                out = color::finalColor(c, s.finalColor);
                break;
            default:
                break;
        }
        u = {out.r, out.g, out.b};
    }
    return u;
}

namespace {

// What a half-float texture gives back for `v`.
float asHalf(float v) {
    // Cube entries are stored through this round trip, so the measured error includes half-float
    // rounding.
    return halfToFloat(floatToHalf(v));
}

struct Grid {
    int n;
    float low, step;
    const std::vector<float>& e;

    color::Vec3 lookup(const color::Vec3& u) const {
        int i0[3];
        float t[3];
        for (int i = 0; i < 3; ++i) {
            // The input is clamped into the grid, and the lower corner is capped at n - 2 so that
            // its +1 neighbour exists; at the top, x = n - 1 gives corner n - 2 with t = 1.
            // Example: n 33, low 0, step 1/32 and u 0.5 give x 16, corner 16 and t 0.
            const float x = (std::clamp(u[i], low, low + step * (n - 1)) - low) / step;
            i0[i] = std::min(static_cast<int>(x), n - 2);
            t[i] = x - static_cast<float>(i0[i]);
        }
        color::Vec3 out{0, 0, 0};
        for (int corner = 0; corner < 8; ++corner) {
            const int dx = corner & 1, dy = (corner >> 1) & 1, dz = (corner >> 2) & 1;
            const float w =
                (dx ? t[0] : 1 - t[0]) * (dy ? t[1] : 1 - t[1]) * (dz ? t[2] : 1 - t[2]);
            // The index runs blue plane, then green row, then red, at four floats an entry, as
            // bakeAt writes them.
            const std::size_t at = (static_cast<std::size_t>(i0[2] + dz) * n * n +
                                    static_cast<std::size_t>(i0[1] + dy) * n + (i0[0] + dx)) *
                                   4;
            for (int k = 0; k < 3; ++k) {
                out[k] += w * e[at + k];
            }
        }
        return out;
    }
};

// The i-th point of a three-dimensional Halton sequence (bases 2, 3, 5), within 0...1.
color::Vec3 halton(unsigned i) {
    auto radical = [](unsigned k, unsigned base) {
        // This is the radical inverse, the digits of k reversed behind the point. For base 2, k =
        // 3 gives 0.5 + 0.25 = 0.75.
        float f = 1, r = 0;
        while (k > 0) {
            f /= static_cast<float>(base);
            r += f * static_cast<float>(k % base);
            k /= base;
        }
        return r;
    };
    return {radical(i, 2), radical(i, 3), radical(i, 5)};
}

// The cube of `dimension` entries a side and the worst error seen at the probes; a null cube
// when some entry is not a finite half float.
std::pair<std::shared_ptr<ColorCube>, float> bakeAt(const ColorLook& look, int dimension, float low,
                                                    float high) {
    auto cube = std::make_shared<ColorCube>();
    cube->dimension = dimension;
    cube->entries.resize(static_cast<std::size_t>(dimension) * dimension * dimension * 4);
    const float step = (high - low) / static_cast<float>(dimension - 1);
    std::vector<float> axis(static_cast<std::size_t>(dimension));
    for (int i = 0; i < dimension; ++i) {
        // The last point is set to high exactly, instead of accumulating float error that could
        // fall short of it.
        axis[i] = i == dimension - 1 ? high : low + step * static_cast<float>(i);
    }
    std::size_t at = 0;
    for (int b = 0; b < dimension; ++b) {
        for (int g = 0; g < dimension; ++g) {
            for (int r = 0; r < dimension; ++r) {
                const color::Vec3 v = look.apply({axis[r], axis[g], axis[b]});
                for (int k = 0; k < 3; ++k) {
                    const float h = asHalf(v[k]);
                    if (!std::isfinite(h)) {
                        // Any component that is not a finite half float fails this size outright.
                        return {nullptr, INFINITY};
                    }
                    cube->entries[at + k] = h;
                }
                // apply works on opaque colours, so each entry's alpha is 1.
                cube->entries[at + 3] = 1;
                at += 4;
            }
        }
    }
    const Grid grid{dimension, low, step, cube->entries};
    float worst = 0;
    auto probe = [&](const color::Vec3& u) {
        const color::Vec3 exact = look.apply(u);
        const color::Vec3 baked = grid.lookup(u);
        for (int k = 0; k < 3; ++k) {
            const float d = std::fabs(exact[k] - baked[k]);
            // NaN counts as a miss.
            worst = d <= worst ? worst : (std::isnan(d) ? INFINITY : d);
        }
    };
    // Trilinear interpolation strays furthest from a smooth function at the cells' centres.
    for (int b = 0; b + 1 < dimension; ++b) {
        for (int g = 0; g + 1 < dimension; ++g) {
            for (int r = 0; r + 1 < dimension; ++r) {
                probe({axis[r] + step / 2, axis[g] + step / 2, axis[b] + step / 2});
            }
        }
    }
    // Kinks (a clamp, a floor at zero, the sRGB break point) can put it elsewhere.
    for (unsigned i = 1; i <= 4096; ++i) {
        // Starting at 1 skips the sequence's point at the origin, where every radical is 0.
        const color::Vec3 h = halton(i);
        probe({low + (high - low) * h[0], low + (high - low) * h[1], low + (high - low) * h[2]});
    }
    cube->nonNegative = cube->entriesAreNonNegative();
    return {std::move(cube), worst};
}

}  // namespace

BakedLook bakeLook(const ColorLook& look, float low, float high, float bound) {
    // Tries 33 and then 65 points a side and keeps the first cube within bound. When neither
    // passes, the cube is null and worstError is the smaller worst seen: 0.01 and 0.004 against
    // bound 0.002 give a null cube and 0.004. A size that failed outright reports infinity, which
    // never lowers it.
    BakedLook baked{nullptr, low, high, INFINITY};
    for (int dimension : {33, 65}) {
        auto [cube, worst] = bakeAt(look, dimension, low, high);
        baked.worstError = std::min(baked.worstError, worst);
        if (cube && worst <= bound) {
            baked.cube = std::move(cube);
            baked.worstError = worst;
            return baked;
        }
    }
    return baked;
}

ChannelTable bakeChannelTable(const ColorLook& look, float low, float high, float bound) {
    const int n = kChannelTableSize;
    ChannelTable t{{}, n, low, high, INFINITY};
    std::vector<float> entries(static_cast<std::size_t>(n) * 4);
    const float step = (high - low) / static_cast<float>(n - 1);
    // The last entry maps to high exactly, as in the cube bake.
    const auto input = [&](float i) { return i >= n - 1 ? high : low + step * i; };
    std::vector<color::Vec3> at(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float x = input(static_cast<float>(i));
        at[i] = look.apply({x, x, x});
        for (int k = 0; k < 3; ++k) {
            if (!std::isfinite(at[i][k])) {
                // A non-finite output leaves the entries empty and worstError infinite.
                return t;
            }
            entries[static_cast<std::size_t>(i) * 4 + k] = at[i][k];
        }
    }
    // Between two entries the lookup gives the nearer one, and at the midpoint either: each
    // is checked over its half of the interval, kinks between the entries included.
    constexpr int kProbes = 8;
    float worst = 0;
    for (int i = 0; i + 1 < n; ++i) {
        for (int j = 1; j < kProbes; ++j) {
            const float x = input(static_cast<float>(i) + static_cast<float>(j) / kProbes);
            const color::Vec3 exact = look.apply({x, x, x});
            for (int k = 0; k < 3; ++k) {
                const float below = std::fabs(exact[k] - at[i][k]);
                const float above = std::fabs(exact[k] - at[i + 1][k]);
                // Probes sit at eighths of each interval. j = 1...3 are checked against entry i, j
                // = 5...7 against entry i + 1, and the midpoint j = 4 against both.
                const float d = 2 * j < kProbes   ? below
                                : 2 * j > kProbes ? above
                                                  : std::max(below, above);
                // NaN counts as a miss.
                worst = d <= worst ? worst : (std::isnan(d) ? INFINITY : d);
            }
        }
    }
    t.worstError = worst;
    // The table takes its entries only within bound, but worstError is reported either way.
    if (worst <= bound) {
        t.entries = std::move(entries);
    }
    return t;
}

}  // namespace tolvane::image
