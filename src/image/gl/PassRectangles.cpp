#include "image/gl/PassRectangles.h"

#include <algorithm>

#include "image/ColorLook.h"

namespace tolvane::image::gl {

namespace {

// Extents of the upper layers of blends the pass evaluates at its own positions (not moved by
// a transform, not read from a texture), where a clear upper layer leaves the lower one.
void collectUpperExtents(const Node& n, bool root,
                         const std::function<bool(const Node&)>& fromTexture,
                         std::vector<Rect>& out) {
    if (!root && (n.kind == NodeKind::pixels || fromTexture(n))) {
        return;
    }
    if (n.kind == NodeKind::blend) {
        if (keepsBackgroundUnderClear(n.kernel)) {
            out.push_back(n.inputs[0]->extent);
        }
        collectUpperExtents(*n.inputs[0], false, fromTexture, out);
        collectUpperExtents(*n.inputs[1], false, fromTexture, out);
    } else if (n.kind == NodeKind::crop || n.kind == NodeKind::keep || isColorStep(n.kind)) {
        collectUpperExtents(*n.inputs[0], false, fromTexture, out);
    }
}

double area(const Rect& r) {
    return r.isEmpty() ? 0 : r.width * r.height;
}

// The sorted edges with `low` and `high` among them.
std::vector<double> withEdges(std::vector<double> edges, double low, double high) {
    edges.push_back(low);
    edges.push_back(high);
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    return edges;
}

struct Piece {
    Rect rect;
    std::vector<bool> covered;  // by each upper layer cut along
};

}  // namespace

std::vector<Rect> passRectangles(const Node& root, const Rect& region,
                                 const std::function<bool(const Node&)>& fromTexture) {
    std::vector<Rect> extents;
    collectUpperExtents(root, true, fromTexture, extents);
    // The part of the region each layer covers, on whole pixels, largest bare part first.
    std::vector<Rect> cover;
    for (const Rect& e : extents) {
        if (e.isInfinite()) {
            continue;
        }
        const Rect c = e.integral().intersection(region);
        // A layer missing the whole region is left out of its shader without a cut.
        if (!c.isEmpty() && area(region) - area(c) >= kWorthwhileBareShare * area(region)) {
            cover.push_back(c);
        }
    }
    std::stable_sort(cover.begin(), cover.end(),
                     [](const Rect& a, const Rect& b) { return area(a) < area(b); });
    std::vector<double> xs{region.minX(), region.maxX()}, ys{region.minY(), region.maxY()};
    std::vector<Rect> cuts;
    for (const Rect& c : cover) {
        auto x = withEdges(xs, c.minX(), c.maxX()), y = withEdges(ys, c.minY(), c.maxY());
        if ((x.size() - 1) * (y.size() - 1) <= kMaxPassRectangles) {
            xs = std::move(x), ys = std::move(y);
            cuts.push_back(c);
        }
    }
    if (cuts.empty()) {
        return {region};
    }
    // Cells of the grid the edges make, joined along rows, then down columns, where the same
    // layers cover them.
    std::vector<Piece> done, open;
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
        std::vector<Piece> row;
        for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
            const Rect cell = Rect::fromEdges(xs[i], ys[j], xs[i + 1], ys[j + 1]);
            std::vector<bool> covered;
            for (const Rect& c : cuts) {
                covered.push_back(c.intersection(cell) == cell);
            }
            if (!row.empty() && row.back().covered == covered) {
                row.back().rect.width += cell.width;
            } else {
                row.push_back({cell, covered});
            }
        }
        std::vector<Piece> next;
        for (Piece& p : row) {
            auto above = std::find_if(open.begin(), open.end(), [&](const Piece& o) {
                return o.rect.x == p.rect.x && o.rect.width == p.rect.width &&
                       o.covered == p.covered;
            });
            if (above != open.end()) {
                above->rect.height += p.rect.height;
                next.push_back(std::move(*above));
                open.erase(above);
            } else {
                next.push_back(std::move(p));
            }
        }
        done.insert(done.end(), open.begin(), open.end());
        open = std::move(next);
    }
    done.insert(done.end(), open.begin(), open.end());
    std::vector<Rect> out;
    for (const Piece& p : done) {
        out.push_back(p.rect);
    }
    return out;
}

}  // namespace tolvane::image::gl
