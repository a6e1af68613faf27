/*
 * Maps the single player profile to the text peers expect, and reports it as the process-wide
 * profile.
 */
#include "base/PlayerProfile.h"

namespace tolvane::base {

std::string_view rawValue(PlayerProfile profile) {
    switch (profile) {
        case PlayerProfile::macPlayer:
            return "macPlayer";
    }
    return "macPlayer";
}

PlayerProfile currentPlayerProfile() {
    return PlayerProfile::macPlayer;
}

}  // namespace tolvane::base
