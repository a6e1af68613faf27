#pragma once

#include <optional>

#include "base/coding/Coder.h"

namespace tolvane::state {

// The per-layer part of a screen state: where that layer's medium should be.
struct GLayerState {
    std::optional<double> seek;  // seconds

    // The newer entry is taken whole, an absent seek included.
    void coalesce(const GLayerState& newer) { seek = newer.seek; }

    bool operator==(const GLayerState&) const = default;
};

base::coding::Value encodeValue(const GLayerState& layer);
bool decodeValue(const base::coding::Value& value, GLayerState& layer, base::coding::Decoder& d);

}  // namespace tolvane::state
