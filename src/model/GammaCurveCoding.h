#pragma once

#include "base/coding/Coder.h"
#include "model/GammaCurve.h"
#include "model/SettingEnumsCoding.h"

namespace tolvane::model {

// A flat list of 13 numbers: the blending mode's raw value, then black, middle and white of
// master, red, green and blue. Decoding clamps the points to their ranges; a first element
// that is not a whole number is no mode at all (relative) and is read as master black.
base::coding::Value encodeValue(const GammaCurve& curve);
bool decodeValue(const base::coding::Value& v, GammaCurve& out, base::coding::Decoder& d);

// The keyed form of one channel ("black", "middle", "white", all required; no clamping).
base::coding::Value encodeValue(const GammaValues& values);
bool decodeValue(const base::coding::Value& v, GammaValues& out, base::coding::Decoder& d);

}  // namespace tolvane::model
