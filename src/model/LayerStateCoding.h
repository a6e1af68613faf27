#pragma once

#include "base/coding/Coder.h"
#include "model/GammaCurveCoding.h"
#include "model/LayerGeometryCoding.h"
#include "model/LayerState.h"
#include "model/SettingEnumsCoding.h"

namespace tolvane::model {

// Keyed by field name, present fields only, in field order.
base::coding::Value encodeValue(const LayerState& state);
bool decodeValue(const base::coding::Value& v, LayerState& out, base::coding::Decoder& d);

}  // namespace tolvane::model
