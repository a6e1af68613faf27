#pragma once

#include <string_view>

#include "base/DefaultsValue.h"

namespace tolvane::app {

inline constexpr std::string_view kResetOnReopenKey = "resetOnReopen";
inline constexpr std::string_view kRemoteControlEnabledKey = "remoteControlEnabled";
inline constexpr std::string_view kAutoResumeEnabledKey = "autoResumeEnabled";
inline constexpr std::string_view kLocalLoopKey = "localLoop";
inline constexpr std::string_view kLocalMuteKey = "localMute";
inline constexpr std::string_view kWindowedPlayerModeKey = "WindowedPlayerMode";

// The values the program assumes before anybody has chosen otherwise. Every other key of the
// program reads as false, 0 or absent until it is stored.
base::DefaultsTable registeredDefaults();

}  // namespace tolvane::app
