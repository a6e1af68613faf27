#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tolvane::output {

// Monitors reached over DDC/CI, the control channel of a monitor's video cable.
class DdcBus {
  public:
    struct Display {
        int index = 0;                   // the bus's own number for the monitor
        std::vector<std::uint8_t> edid;  // the monitor's first EDID block (128 bytes)
    };

    // A continuous control's value, in the monitor's own steps.
    struct Level {
        std::uint16_t current = 0;
        std::uint16_t maximum = 0;
    };

    virtual ~DdcBus() = default;

    // The monitors that answer DDC/CI.
    virtual std::vector<Display> displays() = 0;
    virtual std::optional<Level> readBrightness(int index) = 0;
    virtual bool writeBrightness(int index, std::uint16_t value) = 0;
};

}  // namespace tolvane::output
