/*
 * Compares, orders, codes and hashes screen modes. Equality and the hash look at interlacing and
 * no other flag bit, while ordering uses all flag bits as its last tie-breaker. The coded list
 * leaves out the point size when it equals the pixel size, and decoding restores it from the pixel
 * size.
 */
#include "state/DisplayMode.h"

#include <optional>

namespace tolvane::state {

using base::coding::Array;
using base::coding::Value;

bool DisplayMode::operator==(const DisplayMode& other) const {
    return pixelWidth == other.pixelWidth && pixelHeight == other.pixelHeight &&
           refreshRate == other.refreshRate && width == other.width && height == other.height &&
           isInterlaced() == other.isInterlaced();
}

bool DisplayMode::operator<(const DisplayMode& other) const {
    if (pixelWidth != other.pixelWidth) {
        // Reversed on purpose: the larger pixel size sorts first, so 3840 wide comes before 1920.
        return pixelWidth > other.pixelWidth;
    }
    if (pixelHeight != other.pixelHeight) {
        return pixelHeight > other.pixelHeight;
    }
    if (width != other.width) {
        return width < other.width;
    }
    if (height != other.height) {
        return height < other.height;
    }
    if (refreshRate != other.refreshRate) {
        return refreshRate > other.refreshRate;
    }
    // Modes that are equal under == can still differ here through other flag bits, so this order
    // is stricter than equality.
    return ioFlags < other.ioFlags;
}

Value encodeValue(const DisplayMode& mode) {
    Array a;
    a.push_back(base::coding::encode(mode.pixelWidth));
    a.push_back(base::coding::encode(mode.pixelHeight));
    a.push_back(base::coding::encode(mode.refreshRate));
    a.push_back(base::coding::encode(mode.ioFlags));
    // For example, 3840x2160 pixels at 1920x1080 points codes six numbers, while 1920x1080 at
    // 1920x1080 codes four.
    if (mode.width != mode.pixelWidth || mode.height != mode.pixelHeight) {
        a.push_back(base::coding::encode(mode.width));
        a.push_back(base::coding::encode(mode.height));
    }
    return Value::array(std::move(a));
}

bool decodeValue(const Value& value, DisplayMode& mode, base::coding::Decoder& d) {
    base::coding::UnkeyedReader r(value, d);
    DisplayMode m;
    r.next(m.pixelWidth);
    r.next(m.pixelHeight);
    r.next(m.refreshRate);
    r.next(m.ioFlags);
    // A missing or mistyped value among the four required numbers fails the mode and leaves `mode`
    // untouched.
    if (!r.ok()) {
        return false;
    }
    // The point size is optional: a missing or unreadable value means "as the pixel size".
    const auto optionalInteger = [&r]() -> std::optional<std::int64_t> {
        const Value* v = r.peek();
        if (!v) {
            return std::nullopt;
        }
        r.skip();
        // A separate decoder, so an unreadable point size adds no failure to the caller's decoder.
        base::coding::Decoder quiet;
        std::int64_t i = 0;
        if (!base::coding::decodeInto(*v, i, quiet)) {
            return std::nullopt;
        }
        return i;
    };
    if (auto w = optionalInteger()) {
        m.width = *w;
        // A width without a readable height takes the pixel height; an unreadable width drops
        // both.
        m.height = optionalInteger().value_or(m.pixelHeight);
    } else {
        m.width = m.pixelWidth;
        m.height = m.pixelHeight;
    }
    mode = m;
    return true;
}

}  // namespace tolvane::state

std::size_t std::hash<tolvane::state::DisplayMode>::operator()(
    const tolvane::state::DisplayMode& m) const noexcept {
    std::size_t seed = 0;
    auto mix = [&seed](std::size_t h) {
        seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    mix(std::hash<std::int64_t>{}(m.pixelWidth));
    mix(std::hash<std::int64_t>{}(m.pixelHeight));
    // Folds -0.0 into 0.0: the two compare equal, but their hashes may differ.
    mix(std::hash<double>{}(m.refreshRate == 0 ? 0.0 : m.refreshRate));
    mix(std::hash<std::int64_t>{}(m.width));
    mix(std::hash<std::int64_t>{}(m.height));
    mix(std::hash<bool>{}(m.isInterlaced()));
    return seed;
}
