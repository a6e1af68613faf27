#pragma once

#include <cstddef>
#include <functional>

#include "base/coding/Coder.h"

namespace tolvane::state {

// Canvas margins, as fractions of the output rectangle. Coded in the shorthand of style
// sheets: [] for none, [all], [vertical, horizontal], [top, horizontal, bottom] or
// [top, left, bottom, right], the shortest that holds the four values.
struct PlayerMargin {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    static constexpr PlayerMargin defaultValue() { return {}; }
    bool operator==(const PlayerMargin&) const = default;
};

base::coding::Value encodeValue(const PlayerMargin& margin);
bool decodeValue(const base::coding::Value& value, PlayerMargin& margin, base::coding::Decoder& d);

}  // namespace tolvane::state

template <>
struct std::hash<tolvane::state::PlayerMargin> {
    std::size_t operator()(const tolvane::state::PlayerMargin& m) const noexcept;
};
