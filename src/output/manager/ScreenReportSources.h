#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "state/GBatteryState.h"

namespace tolvane::output {

// What an output's report reads of the machine and the program. Every reader left empty
// reads the real machine; tests set their own.
struct ScreenReportSources {
    // The computer's name as people see it.
    std::function<std::string()> computerName;
    // The internal battery; none without one.
    std::function<std::optional<state::GBatteryState>()> battery;
    // 0 nominal, 1 fair, 2 serious, 3 critical.
    std::function<std::int64_t()> thermalState;
    // The capture strings of the video inputs present.
    std::function<std::vector<std::string>()> videoInputs;
    std::optional<std::string> shortVersion;
    std::optional<std::string> buildVersion;

    // A copy whose empty readers read the real machine.
    ScreenReportSources completed() const;
};

}  // namespace tolvane::output
