#pragma once

#include <filesystem>
#include <optional>

#include "state/GBatteryState.h"

namespace tolvane::state {

// The charge of the computer's internal battery, read afresh from the kernel's power-supply
// class (under `root`, so tests read fixture trees). None when the computer has no system
// battery whose charge can be read; peripheral batteries (mice, headsets) never count.
struct HostBattery {
    static std::optional<GBatteryState> read(const std::filesystem::path& root = "/");
};

}  // namespace tolvane::state
