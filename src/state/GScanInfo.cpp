/*
 * Converts a discovery probe's payload to and from the keyed coding value, through one field table
 * that both directions walk, so the key spelling lives in one place.
 */
#include "state/GScanInfo.h"

namespace tolvane::state {

namespace {
constexpr auto scanInfoFields = [](auto& c, auto& r) { c("tolvaneSource", r.tolvaneSource); };
}  // namespace

base::coding::Value encodeValue(const GScanInfo& info) {
    return base::coding::encodeKeyed(info, scanInfoFields);
}

bool decodeValue(const base::coding::Value& value, GScanInfo& info, base::coding::Decoder& d) {
    return base::coding::decodeKeyed(value, info, d, scanInfoFields);
}

}  // namespace tolvane::state
