/*
 * Applies mirror and rotation options to an EXIF-style orientation. Each set option bit looks the
 * current orientation up in that option's table, in a fixed order.
 */
#include "model/OrientationOptions.h"

#include <array>

namespace tolvane::model {

namespace {

using Table = std::array<std::uint32_t, 8>;  // index: orientation - 1

constexpr Table kHorizontalMirror{2, 1, 4, 3, 8, 7, 6, 5};
constexpr Table kVerticalMirror{4, 3, 2, 1, 6, 5, 8, 7};
constexpr Table kRotateRight{8, 5, 6, 7, 2, 3, 4, 1};
constexpr Table kRotateLeft{6, 7, 8, 5, 4, 1, 2, 3};

}  // namespace

ImageOrientation applying(ImageOrientation orientation, OrientationOptions options) {
    std::uint32_t current = static_cast<std::uint32_t>(orientation);
    // Turns 0 or 9, for example, into 1, so current - 1 always indexes 0...7.
    if (current < 1 || current > 8) {
        current = 1;
    }
    // The array order is the order in which the options apply. Rotate right comes before rotate
    // left, although its bit is higher.
    const std::array<std::pair<std::int64_t, const Table*>, 4> steps{{
        {OrientationOptions::horizontalMirrorBit, &kHorizontalMirror},
        {OrientationOptions::verticalMirrorBit, &kVerticalMirror},
        {OrientationOptions::rotateRightBit, &kRotateRight},
        {OrientationOptions::rotateLeftBit, &kRotateLeft},
    }};
    for (const auto& [bit, table] : steps) {
        // Only these four bits are tested, so any other bit has no effect.
        if (options.rawValue & bit) {
            current = (*table)[current - 1];
        }
    }
    return static_cast<ImageOrientation>(current);
}

}  // namespace tolvane::model
