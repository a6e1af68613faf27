#include "playback/ContentCanvas.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "playback/ProcessingSettings.h"

namespace tolvane::playback {
namespace {

// Whole cells of a grid dimension, at least one; none when the count cannot be placed (not a
// number, or beyond a 64-bit count).
std::optional<std::int64_t> cellCount(double stored) {
    const double up = std::ceil(stored);
    // 2^63 itself does not fit.
    if (!(up < 9223372036854775808.0) || std::isnan(up)) {
        return std::nullopt;
    }
    if (up < 1) {
        return 1;
    }
    return static_cast<std::int64_t>(up);
}

}  // namespace

image::Rect contentRect(const image::Rect& screen, const state::PlayerInfo& look) {
    const ProcessingSettings settings = outputProcessingSettings(look);
    state::PlayerMargin m;
    if (look.layout == state::CanvasLayout::marginBox) {
        m = settings.margins;
    }
    const double x1 = screen.x + m.left * screen.width;
    const double y1 = screen.y + m.bottom * screen.height;
    const double w1 = (1 - (m.right + m.left)) * screen.width;
    const double h1 = (1 - (m.bottom + m.top)) * screen.height;
    image::Rect r{std::floor(x1), std::floor(y1), std::ceil(std::fabs(w1)),
                  std::ceil(std::fabs(h1))};
    const int orientation = settings.orientation;
    if (orientation >= 5 && orientation <= 8) {
        std::swap(r.width, r.height);
    }
    if (look.slice != state::ScreenSlicing::grid || !look.sliceGridPos) {
        return r;
    }
    const state::SliceGrid& g = look.sliceGrid;
    const auto rows = cellCount(g.rows);
    const auto cols = cellCount(g.cols);
    if (!rows || !cols) {
        return r;
    }
    const std::int64_t p = *look.sliceGridPos;
    const std::int64_t row = p / *cols;
    const std::int64_t column = p - row * *cols;
    const double gh = g.hGap * r.width;
    const double gv = g.vGap * r.height;
    image::Rect grid;
    grid.x = r.x - (r.width + gh) * static_cast<double>(column);
    grid.y = r.y - (r.height + gv) * static_cast<double>((*rows - 1) - (row % *rows));
    grid.width = (g.cols - 1) * gh + g.cols * r.width;
    grid.height = (g.rows - 1) * gv + g.rows * r.height;
    // A grid of no cells (or of sizes that are not numbers) shows nothing on this screen.
    if (!std::isfinite(grid.x) || !std::isfinite(grid.y) || !(grid.width > 0) ||
        !(grid.height > 0) || !std::isfinite(grid.width) || !std::isfinite(grid.height)) {
        return {r.x, r.y, 0, 0};
    }
    return grid;
}

}  // namespace tolvane::playback
