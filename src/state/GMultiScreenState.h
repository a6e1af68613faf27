#pragma once

#include <map>
#include <string>

#include "base/coding/Coder.h"
#include "state/GScreenState.h"
#include "state/TextSetField.h"

namespace tolvane::state {

// One item of a "set-state" message: a screen state and, per node identifier, the names of
// the outputs it is meant for.
struct GMultiScreenState {
    std::map<std::string, TextSet> ids;
    GScreenState state;
};

base::coding::Value encodeValue(const GMultiScreenState& multi);
bool decodeValue(const base::coding::Value& value, GMultiScreenState& multi,
                 base::coding::Decoder& d);

}  // namespace tolvane::state
