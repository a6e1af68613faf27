#include "state/GSubInfo.h"

namespace tolvane::state {

namespace {
template <class Coder, class Record>
void fields(Coder& c, Record& r) {
    c("defaults", r.defaults);
    c("mediaTime", r.mediaTime);
    c("mediaBase", r.mediaBase);
}
}  // namespace

base::coding::Value encodeValue(const GSubInfo& info) {
    base::coding::KeyedWriter w;
    fields(w, info);
    return w.finish();
}

bool decodeValue(const base::coding::Value& value, GSubInfo& info, base::coding::Decoder& d) {
    base::coding::KeyedReader r(value, d);
    GSubInfo decoded;
    fields(r, decoded);
    if (!r.ok()) {
        return false;
    }
    info = std::move(decoded);
    return true;
}

}  // namespace tolvane::state
