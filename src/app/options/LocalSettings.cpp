/*
 * Turns the integer stored under the local resizing mode key into a fill mode, so that any stored
 * number reads as one of the three modes.
 */
#include "app/options/LocalSettings.h"

#include "base/UserDefaults.h"

namespace tolvane::app {

model::FillMode storedLocalFillMode(const base::UserDefaults& defaults) {
    const std::int64_t raw = defaults.integerForKey(kLocalResizingModeKey);
    switch (raw) {
        case static_cast<std::int64_t>(model::FillMode::aspectFill):
            return model::FillMode::aspectFill;
        case static_cast<std::int64_t>(model::FillMode::stretchFill):
            return model::FillMode::stretchFill;
        // Aspect fit's own raw value ends up here too, along with every unknown one.
        default:
            return model::FillMode::aspectFit;
    }
}

}  // namespace tolvane::app
