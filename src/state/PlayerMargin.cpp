/*
 * Codes margins in the style-sheet shorthand and hashes them to match equality. Encoding drops
 * trailing values that repeat their opposite side, and decoding expands a short list back to four
 * sides.
 */
#include "state/PlayerMargin.h"

#include <vector>

namespace tolvane::state {

using base::coding::Array;
using base::coding::Value;

Value encodeValue(const PlayerMargin& m) {
    std::vector<double> list;
    if (m == PlayerMargin::defaultValue()) {  // -0 compares equal to 0
        list = {};
    } else if (m.right != m.left) {
        list = {m.top, m.left, m.bottom, m.right};
    } else if (m.bottom != m.top) {
        list = {m.top, m.left, m.bottom};
    } else if (m.top != m.left) {
        list = {m.top, m.left};
    } else {
        list = {m.top};
    }
    return base::coding::encode(list);
}

bool decodeValue(const Value& value, PlayerMargin& margin, base::coding::Decoder& d) {
    std::vector<double> list;
    if (!base::coding::decodeInto(value, list, d)) {
        return false;
    }
    PlayerMargin m;
    // An empty list decodes to zero margins. A short list fills each missing side from its
    // opposite, so [0.1, 0.2, 0.3] gives right 0.2.
    switch (list.size()) {
        case 0:
            break;
        case 1:
            m = {list[0], list[0], list[0], list[0]};
            break;
        case 2:
            m = {list[0], list[1], list[0], list[1]};
            break;
        case 3:
            m = {list[0], list[1], list[2], list[1]};
            break;
        default:  // further values are ignored
            m = {list[0], list[1], list[2], list[3]};
            break;
    }
    margin = m;
    return true;
}

}  // namespace tolvane::state

std::size_t std::hash<tolvane::state::PlayerMargin>::operator()(
    const tolvane::state::PlayerMargin& m) const noexcept {
    std::size_t seed = 0;
    for (double v : {m.top, m.left, m.bottom, m.right}) {
        // 0 and -0 are equal, so they must hash alike.
        const double key = v == 0 ? 0.0 : v;
        // Folds the four sides into one seed in a fixed order: top, left, bottom, right.
        seed ^= std::hash<double>{}(key) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}
