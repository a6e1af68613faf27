/*
 * Codes the battery report as a keyed record of level and state; the state's raw numbers come from
 * the enum traits in the header.
 */
#include "state/GBatteryState.h"

namespace tolvane::state {

namespace {
constexpr auto batteryFields = [](auto& c, auto& r) {
    c("level", r.level);
    c("state", r.state);
};
}  // namespace

base::coding::Value encodeValue(const GBatteryState& battery) {
    return base::coding::encodeKeyed(battery, batteryFields);
}

bool decodeValue(const base::coding::Value& value, GBatteryState& battery,
                 base::coding::Decoder& d) {
    return base::coding::decodeKeyed(value, battery, d, batteryFields);
}

}  // namespace tolvane::state
