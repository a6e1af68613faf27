/*
 * Encodes and decodes a controller's subscription as a keyed value, with its three members named
 * once in a field table that both encodeKeyed and decodeKeyed visit.
 */
#include "state/GSubInfo.h"

namespace tolvane::state {

namespace {
constexpr auto subInfoFields = [](auto& c, auto& r) {
    c("defaults", r.defaults);
    c("mediaTime", r.mediaTime);
    c("mediaBase", r.mediaBase);
};
}  // namespace

base::coding::Value encodeValue(const GSubInfo& info) {
    return base::coding::encodeKeyed(info, subInfoFields);
}

bool decodeValue(const base::coding::Value& value, GSubInfo& info, base::coding::Decoder& d) {
    return base::coding::decodeKeyed(value, info, d, subInfoFields);
}

}  // namespace tolvane::state
