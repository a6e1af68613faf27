#pragma once

#include "base/coding/Coder.h"
#include "model/LayerGeometry.h"

namespace tolvane::model {

// Compact lists of numbers: LayerRect as top, left, bottom, right; LayerPlane as the x and y
// of topLeft, topRight, bottomLeft, bottomRight. Every element must be a number; numbers the
// list does not reach keep their defaults and extra numbers are ignored.
base::coding::Value encodeValue(const LayerRect& rect);
bool decodeValue(const base::coding::Value& v, LayerRect& out, base::coding::Decoder& d);

base::coding::Value encodeValue(const LayerPlane& plane);
bool decodeValue(const base::coding::Value& v, LayerPlane& out, base::coding::Decoder& d);

}  // namespace tolvane::model
