/*
 * Codes a layer's part of a screen state as a keyed record holding only the optional seek time,
 * using one field list in both directions.
 */
#include "state/GLayerState.h"

namespace tolvane::state {

namespace {
constexpr auto layerFields = [](auto& c, auto& r) { c("seek", r.seek); };
}  // namespace

base::coding::Value encodeValue(const GLayerState& layer) {
    return base::coding::encodeKeyed(layer, layerFields);
}

bool decodeValue(const base::coding::Value& value, GLayerState& layer, base::coding::Decoder& d) {
    return base::coding::decodeKeyed(value, layer, d, layerFields);
}

}  // namespace tolvane::state
