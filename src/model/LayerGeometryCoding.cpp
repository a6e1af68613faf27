/*
 * Writes layer boxes and quads as flat arrays of reals and reads them back over their defaults.
 * Both shapes go through decodeNumbers, so they differ only in the order of their numbers.
 */
#include "model/LayerGeometryCoding.h"

#include <array>
#include <cstddef>
#include <vector>

namespace tolvane::model {

namespace {

using base::coding::Array;
using base::coding::Value;

template <std::size_t N>
Value encodeNumbers(const std::array<double, N>& numbers) {
    Array a;
    for (double x : numbers) {
        a.push_back(Value::real(x));
    }
    return Value::array(std::move(a));
}

// Fills `numbers` from the front of the list, leaving the rest as they are.
template <std::size_t N>
bool decodeNumbers(const Value& v, std::array<double, N>& numbers, base::coding::Decoder& d) {
    // The whole list is decoded first, so an element that is not a number fails the call before
    // any of `numbers` changes.
    std::vector<double> list;
    if (!base::coding::decodeInto(v, list, d)) {
        return false;
    }
    for (std::size_t i = 0; i < N && i < list.size(); ++i) {
        numbers[i] = list[i];
    }
    return true;
}

}  // namespace

Value encodeValue(const LayerRect& r) {
    return encodeNumbers(std::array{r.top, r.left, r.bottom, r.right});
}

bool decodeValue(const Value& v, LayerRect& out, base::coding::Decoder& d) {
    const LayerRect def;
    // The array is seeded with defaults, so [-1, -1] gives top -1 and left -1 and keeps bottom and
    // right at 0.5. `out` is assigned only on success.
    std::array numbers{def.top, def.left, def.bottom, def.right};
    if (!decodeNumbers(v, numbers, d)) {
        return false;
    }
    out = LayerRect{numbers[0], numbers[1], numbers[2], numbers[3]};
    return true;
}

Value encodeValue(const LayerPlane& p) {
    return encodeNumbers(std::array{p.topLeft.x, p.topLeft.y, p.topRight.x, p.topRight.y,
                                    p.bottomLeft.x, p.bottomLeft.y, p.bottomRight.x,
                                    p.bottomRight.y});
}

bool decodeValue(const Value& v, LayerPlane& out, base::coding::Decoder& d) {
    const LayerPlane def;
    // The numbers follow the same order as encodeValue, so a list of four numbers moves only
    // topLeft and topRight.
    std::array numbers{def.topLeft.x,    def.topLeft.y,    def.topRight.x,    def.topRight.y,
                       def.bottomLeft.x, def.bottomLeft.y, def.bottomRight.x, def.bottomRight.y};
    if (!decodeNumbers(v, numbers, d)) {
        return false;
    }
    out = LayerPlane{{numbers[0], numbers[1]},
                     {numbers[2], numbers[3]},
                     {numbers[4], numbers[5]},
                     {numbers[6], numbers[7]}};
    return true;
}

}  // namespace tolvane::model
