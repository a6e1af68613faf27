#include "state/GLayerState.h"

namespace tolvane::state {

base::coding::Value encodeValue(const GLayerState& layer) {
    base::coding::KeyedWriter w;
    w("seek", layer.seek);
    return w.finish();
}

bool decodeValue(const base::coding::Value& value, GLayerState& layer, base::coding::Decoder& d) {
    base::coding::KeyedReader r(value, d);
    GLayerState l;
    r("seek", l.seek);
    if (!r.ok()) {
        return false;
    }
    layer = l;
    return true;
}

}  // namespace tolvane::state
