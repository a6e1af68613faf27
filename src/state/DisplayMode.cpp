#include "state/DisplayMode.h"

namespace tolvane::state {

using base::coding::Array;
using base::coding::Value;

bool DisplayMode::operator==(const DisplayMode& other) const {
    return pixelWidth == other.pixelWidth && pixelHeight == other.pixelHeight &&
           refreshRate == other.refreshRate && width == other.width && height == other.height &&
           isInterlaced() == other.isInterlaced();
}

Value encodeValue(const DisplayMode& mode) {
    Array a;
    a.push_back(base::coding::encode(mode.pixelWidth));
    a.push_back(base::coding::encode(mode.pixelHeight));
    a.push_back(base::coding::encode(mode.refreshRate));
    a.push_back(base::coding::encode(mode.ioFlags));
    a.push_back(base::coding::encode(mode.width));
    a.push_back(base::coding::encode(mode.height));
    return Value::array(std::move(a));
}

bool decodeValue(const Value& value, DisplayMode& mode, base::coding::Decoder& d) {
    base::coding::UnkeyedReader r(value, d);
    DisplayMode m;
    r.next(m.pixelWidth);
    r.next(m.pixelHeight);
    r.next(m.refreshRate);
    r.next(m.ioFlags);
    r.next(m.width);
    r.next(m.height);
    if (!r.ok()) {
        return false;
    }
    mode = m;
    return true;
}

}  // namespace tolvane::state
