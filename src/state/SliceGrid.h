#pragma once

#include "base/coding/Coder.h"

namespace tolvane::state {

// The grid of screens one canvas is sliced across: its size in screens and the gaps between
// screens as fractions of one screen. Coded with all four keys, each required.
struct SliceGrid {
    double rows = 1;
    double cols = 1;
    double hGap = 0;
    double vGap = 0;

    static constexpr SliceGrid defaultValue() { return {}; }
    bool operator==(const SliceGrid&) const = default;
};

base::coding::Value encodeValue(const SliceGrid& grid);
bool decodeValue(const base::coding::Value& value, SliceGrid& grid, base::coding::Decoder& d);

}  // namespace tolvane::state
