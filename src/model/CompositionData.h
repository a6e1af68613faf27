#pragma once

#include "model/GammaCurve.h"

namespace tolvane::model {

// The colour curve of a whole composition, carried in the composition payload.
struct CompositionData {
    GammaCurve gamma;

    bool operator==(const CompositionData&) const = default;
};

}  // namespace tolvane::model
