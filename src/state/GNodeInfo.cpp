#include "state/GNodeInfo.h"

namespace tolvane::state {

namespace {
template <class Coder, class Record>
void fields(Coder& c, Record& r) {
    c("name", r.name);
    c("guid", r.guid);
    c("screens", r.screens);
    c("dedup", r.dedup);
    c("appName", r.appName);
    c("appIdentifier", r.appIdentifier);
    c("appVersion", r.appVersion);
    c("appBuild", r.appBuild);
    c("http", r.http);
    c("sysName", r.sysName);
    c("sysVersion", r.sysVersion);
    c("hwName", r.hwName);
}
}  // namespace

base::coding::Value encodeValue(const GNodeInfo& info) {
    base::coding::KeyedWriter w;
    fields(w, info);
    return w.finish();
}

bool decodeValue(const base::coding::Value& value, GNodeInfo& info, base::coding::Decoder& d) {
    base::coding::KeyedReader r(value, d);
    GNodeInfo decoded;
    fields(r, decoded);
    if (!r.ok()) {
        return false;
    }
    info = std::move(decoded);
    return true;
}

}  // namespace tolvane::state
