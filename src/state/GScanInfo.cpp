#include "state/GScanInfo.h"

namespace tolvane::state {

base::coding::Value encodeValue(const GScanInfo& info) {
    base::coding::KeyedWriter w;
    w("tolvaneSource", info.tolvaneSource);
    return w.finish();
}

bool decodeValue(const base::coding::Value& value, GScanInfo& info, base::coding::Decoder& d) {
    base::coding::KeyedReader r(value, d);
    GScanInfo decoded;
    r("tolvaneSource", decoded.tolvaneSource);
    if (!r.ok()) {
        return false;
    }
    info = std::move(decoded);
    return true;
}

}  // namespace tolvane::state
