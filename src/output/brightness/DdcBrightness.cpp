#include "output/brightness/DdcBrightness.h"

#include <algorithm>
#include <cmath>

namespace tolvane::output {

std::optional<double> DdcBrightness::read() {
    const auto level = bus_.readBrightness(index_);
    if (!level || level->maximum == 0) {
        return std::nullopt;
    }
    return std::min(1.0, static_cast<double>(level->current) / level->maximum);
}

bool DdcBrightness::write(double value) {
    // The monitor's scale is read afresh: it is the monitor's, and costs one exchange.
    const auto level = bus_.readBrightness(index_);
    if (!level || level->maximum == 0 || !std::isfinite(value)) {
        return false;
    }
    const auto steps =
        static_cast<std::uint16_t>(std::lround(std::clamp(value, 0.0, 1.0) * level->maximum));
    return bus_.writeBrightness(index_, steps);
}

}  // namespace tolvane::output
