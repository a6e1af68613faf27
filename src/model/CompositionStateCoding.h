#pragma once

#include "base/coding/Coder.h"
#include "model/CompositionData.h"
#include "model/CompositionState.h"
#include "model/GammaCurveCoding.h"
#include "model/LayerStateCoding.h"
#include "model/SlideStateCoding.h"

namespace tolvane::model {

base::coding::Value encodeValue(const ItemID& id);
bool decodeValue(const base::coding::Value& v, ItemID& out, base::coding::Decoder& d);

// The lists code as arrays in order (an element listed twice fails), the tables as objects
// keyed by identifier.
base::coding::Value encodeValue(const CompositionState& state);
bool decodeValue(const base::coding::Value& v, CompositionState& out, base::coding::Decoder& d);

// "gamma" is required.
base::coding::Value encodeValue(const CompositionData& data);
bool decodeValue(const base::coding::Value& v, CompositionData& out, base::coding::Decoder& d);

}  // namespace tolvane::model
