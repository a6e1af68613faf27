/*
 * Codes a slice grid as a keyed record through one shared field list, so encoding and decoding use
 * the same four keys.
 */
#include "state/SliceGrid.h"

namespace tolvane::state {

namespace {
constexpr auto sliceGridFields = [](auto& c, auto& r) {
    c("rows", r.rows);
    c("cols", r.cols);
    c("hGap", r.hGap);
    c("vGap", r.vGap);
};
}  // namespace

base::coding::Value encodeValue(const SliceGrid& grid) {
    return base::coding::encodeKeyed(grid, sliceGridFields);
}

bool decodeValue(const base::coding::Value& value, SliceGrid& grid, base::coding::Decoder& d) {
    return base::coding::decodeKeyed(value, grid, d, sliceGridFields);
}

}  // namespace tolvane::state
