#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "base/coding/Coder.h"

namespace tolvane::state {

// The charge of the computer's internal battery, as reported to the controller.
struct GBatteryState {
    enum class State : std::int64_t { unplugged = 0, charging = 1, full = 2, missing = 3 };

    std::int64_t level = 0;  // whole percent; not clamped
    State state = State::unplugged;

    bool operator==(const GBatteryState&) const = default;
};

base::coding::Value encodeValue(const GBatteryState& battery);
bool decodeValue(const base::coding::Value& value, GBatteryState& battery,
                 base::coding::Decoder& d);

}  // namespace tolvane::state

namespace tolvane::base::coding {

// No tolerant default: a state outside 0...3 fails the report.
template <>
struct RawEnumTraits<state::GBatteryState::State> {
    using E = state::GBatteryState::State;
    using Raw = std::int64_t;
    static constexpr std::array cases{std::pair{E::unplugged, Raw{0}},
                                      std::pair{E::charging, Raw{1}}, std::pair{E::full, Raw{2}},
                                      std::pair{E::missing, Raw{3}}};
};

}  // namespace tolvane::base::coding
