#include "state/GScanInfo.h"

namespace tolvane::state {

namespace {
constexpr auto fields = [](auto& c, auto& r) { c("tolvaneSource", r.tolvaneSource); };
}  // namespace

base::coding::Value encodeValue(const GScanInfo& info) {
    return base::coding::encodeKeyed(info, fields);
}

bool decodeValue(const base::coding::Value& value, GScanInfo& info, base::coding::Decoder& d) {
    return base::coding::decodeKeyed(value, info, d, fields);
}

}  // namespace tolvane::state
