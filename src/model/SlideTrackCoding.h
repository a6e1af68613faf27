#pragma once

#include "base/coding/Coder.h"
#include "model/SettingEnumsCoding.h"
#include "model/SlideTrack.h"

namespace tolvane::model {

// "kind", "identifier", "name" and "loop" are required; the other keys are optional.
base::coding::Value encodeValue(const SlideData_v1& slide);
bool decodeValue(const base::coding::Value& v, SlideData_v1& out, base::coding::Decoder& d);

// All three keys required; one slide that fails fails the track.
base::coding::Value encodeValue(const SlideTrackData& track);
bool decodeValue(const base::coding::Value& v, SlideTrackData& out, base::coding::Decoder& d);

}  // namespace tolvane::model
