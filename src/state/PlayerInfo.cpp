/*
 * Holds the shared default look, built once on first use from the member initialisers.
 */
#include "state/PlayerInfo.h"

namespace tolvane::state {

const PlayerInfo& PlayerInfo::defaultValue() {
    static const PlayerInfo value;
    return value;
}

}  // namespace tolvane::state
