/*
 * Builds the starting values for five boolean settings, keyed by the header's constants.
 * kWindowedPlayerModeKey is not among them, so it reads false until stored.
 */
#include "app/startup/RegisteredDefaults.h"

#include <string>

namespace tolvane::app {

base::DefaultsTable registeredDefaults() {
    base::DefaultsTable table;
    table.emplace(std::string(kResetOnReopenKey), false);
    table.emplace(std::string(kRemoteControlEnabledKey), true);
    table.emplace(std::string(kAutoResumeEnabledKey), true);
    table.emplace(std::string(kLocalLoopKey), true);
    table.emplace(std::string(kLocalMuteKey), false);
    return table;
}

}  // namespace tolvane::app
