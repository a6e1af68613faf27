/*
 * Codes a node's description as a keyed record; one field list drives both encoding and decoding,
 * so a key added there appears in both directions.
 */
#include "state/GNodeInfo.h"

namespace tolvane::state {

namespace {
// The key strings must match the peer's names exactly; renaming a member does not change them.
constexpr auto nodeInfoFields = [](auto& c, auto& r) {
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
};
}  // namespace

base::coding::Value encodeValue(const GNodeInfo& info) {
    return base::coding::encodeKeyed(info, nodeInfoFields);
}

bool decodeValue(const base::coding::Value& value, GNodeInfo& info, base::coding::Decoder& d) {
    return base::coding::decodeKeyed(value, info, d, nodeInfoFields);
}

}  // namespace tolvane::state
