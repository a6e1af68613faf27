#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/coding/Coder.h"
#include "model/CompositionData.h"
#include "model/CompositionState.h"
#include "model/CompositionStateCoding.h"
#include "model/SlideTrack.h"
#include "model/SlideTrackCoding.h"

namespace tolvane::state {

// The whole content of a show as a controller sends it inside a screen state: a format
// version (kept as received), the composition-wide colour curve and the slide tracks.
struct CompositionFileData {
    std::int64_t formatVersion = 0;
    model::CompositionData composition;
    std::optional<std::vector<model::SlideTrackData>> tracks;

    bool operator==(const CompositionFileData&) const = default;
};

base::coding::Value encodeValue(const CompositionFileData& data);
bool decodeValue(const base::coding::Value& value, CompositionFileData& data,
                 base::coding::Decoder& d);

// The composition record of a payload: every slide of every track, in order, as a slide item
// and a slide record. A slide identifier seen again keeps the position of its first
// occurrence, and its later record merges into the earlier one.
model::CompositionState compositionState(const CompositionFileData& fileData);

}  // namespace tolvane::state
