#pragma once

#include <cstdint>
#include <string_view>

#include "app/startup/RegisteredDefaults.h"
#include "model/SettingEnums.h"

namespace tolvane::base {
class UserDefaults;
}

namespace tolvane::app {

// How the player plays what is chosen on the player itself (kLocalLoopKey and kLocalMuteKey
// are registered with the program's other defaults).
inline constexpr std::string_view kLocalProximityBlackoutKey = "localProximityBlackout";
inline constexpr std::string_view kLocalOrientationKey = "localOrientation";
inline constexpr std::string_view kLocalResizingModeKey = "localResizingMode";

// The stored fill mode; a value that names none of the three, negative ones included, reads
// as aspect fit.
model::FillMode storedLocalFillMode(const base::UserDefaults& defaults);

}  // namespace tolvane::app
