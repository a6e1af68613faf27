#include "state/SliceGrid.h"

namespace tolvane::state {

namespace {
template <class Coder, class Record>
void fields(Coder& c, Record& r) {
    c("rows", r.rows);
    c("cols", r.cols);
    c("hGap", r.hGap);
    c("vGap", r.vGap);
}
}  // namespace

base::coding::Value encodeValue(const SliceGrid& grid) {
    base::coding::KeyedWriter w;
    fields(w, grid);
    return w.finish();
}

bool decodeValue(const base::coding::Value& value, SliceGrid& grid, base::coding::Decoder& d) {
    base::coding::KeyedReader r(value, d);
    SliceGrid g;
    fields(r, g);
    if (!r.ok()) {
        return false;
    }
    grid = g;
    return true;
}

}  // namespace tolvane::state
