#include "state/GBatteryState.h"

namespace tolvane::state {

namespace {
template <class Coder, class Record>
void fields(Coder& c, Record& r) {
    c("level", r.level);
    c("state", r.state);
}
}  // namespace

base::coding::Value encodeValue(const GBatteryState& battery) {
    base::coding::KeyedWriter w;
    fields(w, battery);
    return w.finish();
}

bool decodeValue(const base::coding::Value& value, GBatteryState& battery,
                 base::coding::Decoder& d) {
    base::coding::KeyedReader r(value, d);
    GBatteryState decoded;
    fields(r, decoded);
    if (!r.ok()) {
        return false;
    }
    battery = decoded;
    return true;
}

}  // namespace tolvane::state
