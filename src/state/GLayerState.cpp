#include "state/GLayerState.h"

namespace tolvane::state {

namespace {
constexpr auto fields = [](auto& c, auto& r) { c("seek", r.seek); };
}  // namespace

base::coding::Value encodeValue(const GLayerState& layer) {
    return base::coding::encodeKeyed(layer, fields);
}

bool decodeValue(const base::coding::Value& value, GLayerState& layer, base::coding::Decoder& d) {
    return base::coding::decodeKeyed(value, layer, d, fields);
}

}  // namespace tolvane::state
