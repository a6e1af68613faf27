#pragma once

#include <cstdint>
#include <initializer_list>

namespace tolvane::model {

// Mirror and rotation changes of a layer or a screen, as a bit set. Any integer is a valid
// value: bits other than the four members are kept (and written back) but have no effect.
struct OrientationOptions {
    std::int64_t rawValue = 0;

    static constexpr std::int64_t horizontalMirrorBit = 1;
    static constexpr std::int64_t verticalMirrorBit = 2;
    static constexpr std::int64_t rotateLeftBit = 4;
    static constexpr std::int64_t rotateRightBit = 8;

    static constexpr OrientationOptions horizontalMirror() { return {horizontalMirrorBit}; }
    static constexpr OrientationOptions verticalMirror() { return {verticalMirrorBit}; }
    static constexpr OrientationOptions rotateLeft() { return {rotateLeftBit}; }
    static constexpr OrientationOptions rotateRight() { return {rotateRightBit}; }

    static constexpr OrientationOptions of(std::initializer_list<OrientationOptions> options) {
        OrientationOptions all;
        for (auto o : options) {
            all.rawValue |= o.rawValue;
        }
        return all;
    }

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(OrientationOptions o) const {
        return (rawValue & o.rawValue) == o.rawValue;
    }
    constexpr bool isSubset(OrientationOptions of) const { return (rawValue & ~of.rawValue) == 0; }
    constexpr bool isSuperset(OrientationOptions of) const { return of.isSubset(*this); }

    constexpr OrientationOptions unionWith(OrientationOptions o) const {
        return {rawValue | o.rawValue};
    }
    constexpr OrientationOptions intersection(OrientationOptions o) const {
        return {rawValue & o.rawValue};
    }
    constexpr OrientationOptions symmetricDifference(OrientationOptions o) const {
        return {rawValue ^ o.rawValue};
    }
    constexpr OrientationOptions subtracting(OrientationOptions o) const {
        return {rawValue & ~o.rawValue};
    }
    constexpr void insert(OrientationOptions o) { rawValue |= o.rawValue; }
    constexpr void remove(OrientationOptions o) { rawValue &= ~o.rawValue; }
    constexpr void update(OrientationOptions o) { rawValue |= o.rawValue; }

    constexpr bool operator==(const OrientationOptions&) const = default;
};

// Image orientations with the meanings of the EXIF orientation tag (1 is upright).
enum class ImageOrientation : std::uint32_t {
    up = 1,
    upMirrored = 2,
    down = 3,
    downMirrored = 4,
    leftMirrored = 5,
    right = 6,
    rightMirrored = 7,
    left = 8,
};

inline constexpr ImageOrientation kDefaultImageOrientation = ImageOrientation::up;

// The orientation after the options: the bits apply in the order horizontal mirror, vertical
// mirror, rotate right, rotate left; unknown bits are ignored. An orientation outside 1...8 is
// treated as upright, so the result is always one of the eight.
ImageOrientation applying(ImageOrientation orientation, OrientationOptions options);

}  // namespace tolvane::model
