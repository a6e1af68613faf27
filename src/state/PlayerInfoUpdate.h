#pragma once

#include "state/GScreenState.h"
#include "state/PlayerInfo.h"

namespace tolvane::state {

// The look after a screen state: each look field the state holds replaces the current value,
// the others stay. The orientation is the upright one with the state's options applied, not
// the current one changed again.
PlayerInfo updatedPlayerInfo(const PlayerInfo& current, const GScreenState& state);

}  // namespace tolvane::state
